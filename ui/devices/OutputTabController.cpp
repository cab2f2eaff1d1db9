/*
 * Specializes the device pane for section 2, the outputs, and guards a change of device with a
 * confirmation sheet whenever any channel of the current device holds a measurement. A user's row
 * choice sets mNewSelectedIndex; confirming resets channels with completed measurements and
 * returns their colours to the pool, while cancelling restores mLastSelectedIndex. Both ways out
 * end in changeChannelConfirmationSheetDidEnd, which applies the row through selectDeviceAtIndex.
 * mDeviceChangeCancelled marks the selection the pane makes itself so that
 * tableViewSelectionDidChange skips it, and removals withdraw a pending sheet before the table
 * reloads.
 */
#include "ui/devices/OutputTabController.h"

#include "audio/MacChannel.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"
#include "ui/MainWindowController.h"
#include "ui/devices/DeviceTableModel.h"
#include "ui/graph/ChannelColorPool.h"
#include "ui/language/MultiLanguageSupport.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

OutputTabController::OutputTabController(Application& application, MainWindowController& mainWindowController,
                                         QWidget* parent, ChannelColorPool& colorPool)
    : DeviceTabController(application, mainWindowController, parent, 2, "outputPane"), rColorPool(colorPool) {
    rText01TextField->setObjectName("outputText01");
    rDeviceLabelTextField->setObjectName("outputDeviceLabel");

    // The main window is its Qt parent and owns it, not the pane.
    rChangeChannelConfirmationSheet = new QDialog(mainWindowController.window());
    rChangeChannelConfirmationSheet->setObjectName("changeChannelConfirmationSheet");
    auto* layout = new QVBoxLayout(rChangeChannelConfirmationSheet);
    rChangeChannelConfirmationSheetTextField = new QLabel(rChangeChannelConfirmationSheet);
    rChangeChannelConfirmationSheetTextField->setWordWrap(true);
    layout->addWidget(rChangeChannelConfirmationSheetTextField);
    auto* buttons = new QDialogButtonBox(rChangeChannelConfirmationSheet);
    rChangeChannelConfirmationSheetConfirmationButton =
        buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    rChangeChannelConfirmationSheetConfirmationButton->setObjectName("changeChannelConfirmButton");
    rChangeChannelConfirmationSheetCancelButton = buttons->addButton(QDialogButtonBox::Cancel);
    rChangeChannelConfirmationSheetCancelButton->setObjectName("changeChannelCancelButton");
    // Enter keeps the measurements: losing them should take a deliberate choice.
    rChangeChannelConfirmationSheetCancelButton->setDefault(true);
    layout->addWidget(buttons);
    QObject::connect(rChangeChannelConfirmationSheetConfirmationButton, &QPushButton::clicked,
                     rChangeChannelConfirmationSheet,
                     [this] { changeChannelConfirmationSheetConfirmationButtonClicked(); });
    // The cancel button and Esc both reject.
    QObject::connect(rChangeChannelConfirmationSheetCancelButton, &QPushButton::clicked,
                     rChangeChannelConfirmationSheet, [this] { rChangeChannelConfirmationSheet->reject(); });
    // rejected comes from the cancel button, from Esc and from closing the sheet, so each of them
    // restores the last row.
    QObject::connect(rChangeChannelConfirmationSheet, &QDialog::rejected, rChangeChannelConfirmationSheet,
                     [this] { changeChannelConfirmationSheetCancelButtonClicked(); });
    // finished follows both accept and reject, so every way out of the sheet ends in
    // changeChannelConfirmationSheetDidEnd.
    QObject::connect(rChangeChannelConfirmationSheet, &QDialog::finished, rChangeChannelConfirmationSheet,
                     [this] { changeChannelConfirmationSheetDidEnd(); });
}

void OutputTabController::setGUIValues() {
    rText01TextField->setText(rMLS.getStringForKey(QStringLiteral("OUTPUT_TEXT01")));
    rDeviceLabelTextField->setText(rMLS.getStringForKey(QStringLiteral("OUTPUT_DEVICE")));
    rChangeChannelConfirmationSheet->setWindowTitle(rDeviceLabelTextField->text());
    rChangeChannelConfirmationSheetTextField->setText(
        rMLS.getStringForKey(QStringLiteral("OUTPUT_CHANGE_DEVICE_TEXT")));
    rChangeChannelConfirmationSheetConfirmationButton->setText(
        rMLS.getStringForKey(QStringLiteral("OUTPUT_CHANGE_DEVICE_CONFIRM")));
    rChangeChannelConfirmationSheetCancelButton->setText(rMLS.getStringForKey(QStringLiteral("CANCEL")));
    DeviceTabController::setGUIValues();
    // Both indices take the row selected once the base call is done, or 0 when no row is selected.
    mLastSelectedIndex = mNewSelectedIndex = std::max(0, selectedRow());
}

bool OutputTabController::currentDeviceHasMeasurements() const {
    const MacDevice* device = rEngine()->currentOutputDevice();
    if (!device)
        return false;
    for (const auto& channel : device->channels())
        if (channel->currentMeasurement())
            return true;
    return false;
}

void OutputTabController::tableViewSelectionDidChange(int row) {
    // This is the selection selectDeviceAtIndex makes itself; the flag is spent on it here.
    if (mDeviceChangeCancelled) {
        mDeviceChangeCancelled = false;
        return;
    }
    mNewSelectedIndex = row;
    // Choosing the row already in use, on the same device, changes nothing; comparing the device
    // as well catches a list that has shifted under an unchanged row number.
    if (row == mLastSelectedIndex && model()->deviceAtRow(row) == rEngine()->currentOutputDevice())
        return;
    // Without measurements there is nothing to lose, so the change applies at once.
    if (currentDeviceHasMeasurements())
        showChangeChannelConfirmationSheet();
    else
        selectDeviceAtIndex(mNewSelectedIndex);
}

void OutputTabController::showChangeChannelConfirmationSheet() {
    rMainWindowController.presentSheet(rChangeChannelConfirmationSheet);
}

void OutputTabController::changeChannelConfirmationSheetConfirmationButtonClicked() {
    if (MacDevice* device = rEngine()->currentOutputDevice()) {
        for (const auto& channel : device->channels()) {
            MacMeasurement* measurement = channel->currentMeasurement();
            // Only completed measurements are reset, with their colours returned; a channel whose
            // measurement is incomplete keeps both the measurement and its colour.
            if (measurement && measurement->isMeasurementComplete()) {
                // The colour goes back to the front of the pool before the reset, so the next
                // channel to ask gets it again.
                rColorPool.retreiveColorFromChannel(*channel);
                channel->reset();
            }
        }
    }
    // accept ends the sheet; changeChannelConfirmationSheetDidEnd then applies mNewSelectedIndex.
    rChangeChannelConfirmationSheet->accept();
}

void OutputTabController::changeChannelConfirmationSheetCancelButtonClicked() {
    mNewSelectedIndex = mLastSelectedIndex;
}

void OutputTabController::changeChannelConfirmationSheetDidEnd() {
    rChangeChannelConfirmationSheet->hide();
    if (rChangeChannelConfirmationSheet->result() == QDialog::Rejected) {
        // The device in use again, found by the device: a removal while the
        // sheet was open may have moved its row.
        const int row = model()->rowOfDevice(rEngine()->currentOutputDevice());
        mNewSelectedIndex = row < 0 ? mLastSelectedIndex : row;
    }
    // After a rejection this applies the device in use again, which also moves the table's
    // selection back to its row.
    selectDeviceAtIndex(mNewSelectedIndex);
}

void OutputTabController::selectDeviceAtIndex(int row) {
    MacDevice* device = model()->deviceAtRow(row);
    if (!device)
        return;
    // Both indices are set before the Engine is told, so the pane already agrees with the Engine's
    // new device.
    mLastSelectedIndex = mNewSelectedIndex = row;
    rEngine()->outputDeviceSelectionDidChange(device);
    // After a click the table already shows this row; it differs after a cancel or a shifted row,
    // and the pane's own selectRow is then flagged so that tableViewSelectionDidChange skips it.
    // The flag is cleared again afterwards in case no signal arrived.
    if (selectedRow() != row) {
        mDeviceChangeCancelled = true;
        rTableView->selectRow(row);
        mDeviceChangeCancelled = false;
    }
}

void OutputTabController::withdrawConfirmation() {
    // A visible sheet is rejected, which runs the cancel path through
    // changeChannelConfirmationSheetDidEnd.
    if (rChangeChannelConfirmationSheet->isVisible())
        rChangeChannelConfirmationSheet->reject();
    else // a question still waiting behind another sheet is not asked any more
        rMainWindowController.withdrawSheet(rChangeChannelConfirmationSheet);
}

void OutputTabController::updateAfterCurrentOutputDeviceRemoved() {
    withdrawConfirmation();
    currentDeviceRemoved();
    // After the reload the indices follow the row now selected, or 0 when there is none.
    mLastSelectedIndex = mNewSelectedIndex = std::max(0, selectedRow());
}

void OutputTabController::updateAfterOutputDeviceRemoved() {
    withdrawConfirmation();
    deviceRemoved();
    mLastSelectedIndex = mNewSelectedIndex = std::max(0, selectedRow());
}

void OutputTabController::updateAfterOutputDeviceAdded() {
    reloadKeepingCurrentDevice();
    mLastSelectedIndex = mNewSelectedIndex = std::max(0, selectedRow());
}
