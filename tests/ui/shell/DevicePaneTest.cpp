// The device panes through the virtual backend's hot-plug API.
#include "audio/MacChannel.h"
#include "engine/Engine.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/devices/DeviceTableModel.h"
#include "ui/devices/InputTabController.h"
#include "ui/devices/OutputTabController.h"

#include <QApplication>
#include <QDialog>
#include <QItemSelectionModel>
#include <QMainWindow>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using roomfit::test::RunEventsUntil;

// The stored agreement lets tab clicks and row choices through without the licence sheet.
class DevicePaneTest : public roomfit::test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        QSettings("Roomfit", "Roomfit").setValue("licenseAccepted", true);
        launch();
        pane = shell().outputTabController();
        table = pane->rTableView;
    }

    int selectedRow() const {
        const QModelIndexList rows = table->selectionModel()->selectedRows();
        // Returns −1 unless exactly one row is selected, so a lost or doubled selection fails the
        // comparisons.
        return rows.size() == 1 ? rows.front().row() : -1;
    }
    // What a click on the row does.
    void chooseRow(int row) {
        table->selectRow(row);
        settle();
    }
    QString nameAt(int row) const { return pane->tableViewEntryForColumn("deviceName", row); }
    QDialog* sheet() const { return pane->rChangeChannelConfirmationSheet; }
    MacChannel* firstChannel() { return engine().currentOutputDevice()->channels()[0].get(); }
    // The colour is taken from the pool before measuring, so a confirmed device change has a
    // colour to give back.
    void measureFirstChannel() {
        shell().channelColorPool().setChannelColor(*firstChannel());
        roomfit::test::MeasureThroughPlainRoom(*firstChannel());
    }

    OutputTabController* pane = nullptr;
    QTableView* table = nullptr;
};

TEST_F(DevicePaneTest, TheTablesListTheDevicesWithRateAndTransport) {
    // Three virtual outputs. Row 3 is past the end and yields an empty entry, like the volume
    // column for row 0.
    ASSERT_EQ(pane->numberOfRowsInTableView(), 3);
    EXPECT_EQ(nameAt(0), "Speakers");
    EXPECT_EQ(pane->tableViewEntryForColumn("sampleRate", 0), "48 kHz");
    EXPECT_EQ(pane->tableViewEntryForColumn("sampleRate", 1), "44.1 kHz");
    EXPECT_FALSE(pane->tableViewEntryForColumn("transportType", 0).isEmpty());
    EXPECT_EQ(pane->tableViewEntryForColumn("volume", 0), "");
    EXPECT_EQ(pane->tableViewEntryForColumn("deviceName", 3), "");
    // 96000 Hz is shown without decimals and 88200 Hz with one.
    EXPECT_EQ(DeviceTableModel::sampleRateText(96000.0), "96 kHz");
    EXPECT_EQ(DeviceTableModel::sampleRateText(88200.0), "88.2 kHz");
    InputTabController* input = shell().inputTabController();
    ASSERT_EQ(input->numberOfRowsInTableView(), 1);
    EXPECT_EQ(input->tableViewEntryForColumn("deviceName", 0), "Mic");
    // Start-up applied the first rows.
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(engine().currentOutputDevice()->name(), "Speakers");
    EXPECT_EQ(engine().currentInputDevice()->name(), "Mic");
}

TEST_F(DevicePaneTest, AChangeWithoutMeasurementsSwitchesAtOnce) {
    chooseRow(2);
    EXPECT_FALSE(isOpen(sheet()));
    EXPECT_EQ(engine().currentOutputDevice()->name(), "HDMI");
    EXPECT_EQ(selectedRow(), 2);
}

TEST_F(DevicePaneTest, ACancelledChangeKeepsTheDeviceAndItsMeasurement) {
    measureFirstChannel();
    MacDevice* speakersDevice = engine().currentOutputDevice();
    chooseRow(2);
    // A measured channel makes the change a question: the device stays until it is answered.
    ASSERT_TRUE(isOpen(sheet()));
    EXPECT_EQ(engine().currentOutputDevice(), speakersDevice);
    ASSERT_TRUE(clickButton("changeChannelCancelButton"));
    EXPECT_FALSE(isOpen(sheet()));
    EXPECT_EQ(selectedRow(), 0);
    EXPECT_EQ(engine().currentOutputDevice(), speakersDevice);
    EXPECT_NE(firstChannel()->currentMeasurement(), nullptr);
    EXPECT_TRUE(firstChannel()->color().has_value());
    // The next choice is handled again.
    chooseRow(1);
    EXPECT_TRUE(isOpen(sheet()));
}

TEST_F(DevicePaneTest, AConfirmedChangeClearsTheMeasurementsAndReturnsTheirColours) {
    measureFirstChannel();
    MacChannel* left = firstChannel();
    // Counted after the measurement has taken its colour, so confirming the change returns it as
    // one more free colour.
    const size_t freeColours = shell().channelColorPool().colors().size();
    chooseRow(2);
    ASSERT_TRUE(clickButton("changeChannelConfirmButton"));
    EXPECT_FALSE(isOpen(sheet()));
    EXPECT_EQ(left->currentMeasurement(), nullptr);
    EXPECT_FALSE(left->color().has_value());
    EXPECT_EQ(shell().channelColorPool().colors().size(), freeColours + 1);
    EXPECT_EQ(engine().currentOutputDevice()->name(), "HDMI");
    EXPECT_EQ(selectedRow(), 2);
}

TEST_F(DevicePaneTest, RemovingTheCurrentDeviceSelectsTheNewOneAndTheNextClickCounts) {
    // After the removal, two rows remain. With two rows, 1 − selectedRow() is always the other
    // row.
    ASSERT_TRUE(system.removeDevice(speakers));
    ASSERT_TRUE(RunEventsUntil([&] { return pane->numberOfRowsInTableView() == 2; }));
    settle();
    ASSERT_NE(engine().currentOutputDevice(), nullptr);
    EXPECT_EQ(nameAt(selectedRow()), QString::fromStdString(engine().currentOutputDevice()->name()));
    const QString other = nameAt(1 - selectedRow());
    chooseRow(1 - selectedRow());
    EXPECT_EQ(QString::fromStdString(engine().currentOutputDevice()->name()), other);
}

TEST_F(DevicePaneTest, AnAddedDeviceIsANewRowAndChangesNothingElse) {
    chooseRow(1);
    MacDevice* current = engine().currentOutputDevice();
    VirtualDeviceSpec spec;
    spec.name = "USB DAC";
    spec.outputChannelNames = {"L", "R"};
    system.addDevice(spec);
    ASSERT_TRUE(RunEventsUntil([&] { return pane->numberOfRowsInTableView() == 4; }));
    EXPECT_EQ(nameAt(3), "USB DAC");
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(engine().currentOutputDevice(), current);
}

TEST_F(DevicePaneTest, ADeviceRemovedWithdrawsTheQuestionOpenOrWaiting) {
    measureFirstChannel();
    // (device removed, its row, the question waits behind an error sheet)
    const struct {
        AudioDeviceID device;
        int row;
        bool waiting;
    } cases[] = {{hdmi, 2, false}, {headphones, 1, true}};
    int rows = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        if (c.waiting)
            shell().showErrorSheet(QStringLiteral("first"));
        chooseRow(c.row);
        EXPECT_EQ(isOpen(sheet()), !c.waiting);
        ASSERT_TRUE(system.removeDevice(c.device));
        --rows;
        ASSERT_TRUE(RunEventsUntil([&] { return pane->numberOfRowsInTableView() == rows; }));
        if (c.waiting) {
            // The error sheet is closed, so a question still waiting would open now; the check
            // after settle() shows it was withdrawn.
            ASSERT_TRUE(clickButton("errorSheetCloseButton"));
        }
        settle();
        EXPECT_FALSE(isOpen(sheet()));
        EXPECT_EQ(engine().currentOutputDevice()->name(), "Speakers");
        EXPECT_EQ(selectedRow(), 0);
        // The withdrawn question leaves Speakers current, and its measurement is kept.
        EXPECT_NE(firstChannel()->currentMeasurement(), nullptr);
    }
}

TEST_F(DevicePaneTest, TheInputPaneFollowsItsDevices) {
    InputTabController* input = shell().inputTabController();
    VirtualDeviceSpec spec;
    spec.name = "USB Mic";
    spec.inputChannelNames = {"Mono"};
    system.addDevice(spec);
    ASSERT_TRUE(RunEventsUntil([&] { return input->numberOfRowsInTableView() == 2; }));
    input->rTableView->selectRow(1);
    settle();
    EXPECT_EQ(engine().currentInputDevice()->name(), "USB Mic");
    // Removing a device that is not current leaves the chosen USB Mic in place and keeps one row
    // selected.
    ASSERT_TRUE(system.removeDevice(mic));
    ASSERT_TRUE(RunEventsUntil([&] { return input->numberOfRowsInTableView() == 1; }));
    EXPECT_EQ(engine().currentInputDevice()->name(), "USB Mic");
    EXPECT_EQ(input->rTableView->selectionModel()->selectedRows().size(), 1);
}

} // namespace

namespace {

using roomfit::test::ShellTest;

// The journey from the keyboard alone: to the devices tab (agreeing on the
// way) and another output device.
TEST_F(ShellTest, KeyboardJourneyThroughAgreementTabsAndDeviceChoice) {
    launch();
    // The window must be active for the simulated key presses to reach its widgets.
    QApplication::setActiveWindow(shell().window());
    // Ctrl+Tab asks for the next tab. Without an agreement, the licence sheet opens instead;
    // Return agrees and moves to that tab.
    QTest::keyClick(shell().tabView(), Qt::Key_Tab, Qt::ControlModifier);
    settle();
    ASSERT_TRUE(isOpen(shell().licenseSheet()));
    QTest::keyClick(shell().licenseSheet(), Qt::Key_Return);
    settle();
    EXPECT_FALSE(isOpen(shell().licenseSheet()));
    EXPECT_EQ(currentTab(), MainWindowController::kDevicesTab);
    QTableView* table = shell().outputTabController()->rTableView;
    table->setFocus();
    // Down moves the selection from row 0 to row 1, and the selection alone switches the output
    // device.
    QTest::keyClick(table, Qt::Key_Down);
    settle();
    EXPECT_EQ(engine().currentOutputDevice()->name(), "Headphones");
    QTest::keyClick(shell().tabView(), Qt::Key_Tab, Qt::ControlModifier);
    settle();
    EXPECT_EQ(currentTab(), MainWindowController::kMeasurementTab);
}

} // namespace
