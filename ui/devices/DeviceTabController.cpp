/*
 * Builds a device pane, with an explanatory label, a bold label and a three-column table over a
 * DeviceTableModel of its section, and routes the table's selection changes to the subclass's
 * tableViewSelectionDidChange. Selections the pane makes itself run with
 * mChangingSelectionIndexAfterDeviceRemoved set, which selectionChanged checks first, so they are
 * not handled as choices. The first setGUIValues selects row 0 as a user would; later calls reload
 * while keeping the Engine's current device selected.
 */
#include "ui/devices/DeviceTabController.h"

#include "engine/Engine.h"
#include "ui/devices/DeviceTableModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

DeviceTabController::DeviceTabController(Application& application, MainWindowController& mainWindowController,
                                         QWidget* parent, int section, const char* objectName)
    : TabController(application, mainWindowController) {
    mSection = section;
    rTabViewItem = new QWidget(parent);
    rTabViewItem->setObjectName(objectName);
    rLayout = new QVBoxLayout(rTabViewItem);
    rText01TextField = new QLabel(rTabViewItem);
    rText01TextField->setWordWrap(true);
    rDeviceLabelTextField = new QLabel(rTabViewItem);
    QFont bold = rDeviceLabelTextField->font();
    bold.setBold(true);
    rDeviceLabelTextField->setFont(bold);
    rTableView = new QTableView(rTabViewItem);
    rTableView->setObjectName(QString::fromLatin1(objectName) + "Table");
    // The model reads the Engine's lists live, so rEngine() must return an Engine by the time the
    // pane is built; the table view is the model's Qt parent and owns it.
    mModel = new DeviceTableModel(*rEngine(), section, rTableView);
    rTableView->setModel(mModel);
    rTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    rTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    rTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    rTableView->setTabKeyNavigation(false);
    rTableView->setWordWrap(false);
    rTableView->verticalHeader()->hide();
    rTableView->horizontalHeader()->hide();
    // The name stretches to fill the width while rate and transport take their contents' width;
    // these column indices follow the order of kColumnIdentifiers.
    rTableView->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    rTableView->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    rTableView->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // The buddy lets a mnemonic in the label's text move focus to the table.
    rDeviceLabelTextField->setBuddy(rTableView);
    rLayout->addWidget(rText01TextField);
    rLayout->addWidget(rDeviceLabelTextField);
    rLayout->addWidget(rTableView, 1);
    // The selection model exists only once setModel has run, so this connection must come after
    // it; with the table as context the connection goes with the table.
    QObject::connect(rTableView->selectionModel(), &QItemSelectionModel::selectionChanged, rTableView,
                     [this] { selectionChanged(); });
}

DeviceTabController::~DeviceTabController() = default;

void DeviceTabController::setGUIValues() {
    rTableView->setAccessibleName(rDeviceLabelTextField->text());
    if (!mStarted) {
        // At start-up the first row is applied as if the user had chosen it.
        mStarted = true;
        mModel->reload();
        // Unflagged on purpose: this selection reaches tableViewSelectionDidChange like a click
        // and applies row 0's device. With an empty list no row is selected and nothing is
        // applied.
        rTableView->selectRow(0);
        return;
    }
    // A language change keeps the device and its measurements.
    reloadKeepingCurrentDevice();
}

int DeviceTabController::numberOfRowsInTableView() const {
    return mModel->rowCount();
}

QString DeviceTabController::tableViewEntryForColumn(const QString& identifier, int row) const {
    return mModel->tableViewEntryForColumn(identifier, row);
}

MacDevice* DeviceTabController::currentDevice() const {
    return mSection == 1 ? rEngine()->currentInputDevice() : rEngine()->currentOutputDevice();
}

int DeviceTabController::selectedRow() const {
    const QModelIndexList rows = rTableView->selectionModel()->selectedRows();
    // Single selection mode leaves at most one selected row; -1 stands for none.
    return rows.isEmpty() ? -1 : rows.front().row();
}

void DeviceTabController::selectRowQuietly(int row) {
    selectRowFlagged(*rTableView, row, mChangingSelectionIndexAfterDeviceRemoved);
}

void DeviceTabController::reloadKeepingCurrentDevice() {
    // Set around the reset so that any selection signal it causes is not taken for a choice.
    mChangingSelectionIndexAfterDeviceRemoved = true;
    mModel->reload();
    mChangingSelectionIndexAfterDeviceRemoved = false;
    // Selects the current device's row in the new list, or clears the selection when rowOfDevice
    // finds none (-1), again without applying anything.
    selectRowQuietly(mModel->rowOfDevice(currentDevice()));
}

void DeviceTabController::currentDeviceRemoved() {
    reloadKeepingCurrentDevice();
}

void DeviceTabController::deviceRemoved() {
    reloadKeepingCurrentDevice();
}

void DeviceTabController::selectionChanged() {
    // Flagged selections are skipped, and so is any change while there is no Engine.
    if (mChangingSelectionIndexAfterDeviceRemoved || !rEngine())
        return;
    const int row = selectedRow();
    if (row < 0)
        return; // no row selected: nothing changes
    tableViewSelectionDidChange(row);
}
