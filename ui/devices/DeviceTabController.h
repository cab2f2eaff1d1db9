#pragma once

#include "ui/TabController.h"

class DeviceTableModel;
class MacDevice;
class QLabel;
class QTableView;
class QVBoxLayout;

// What the output and input panes share: the device table of their section,
// its reload, and selections the pane makes itself (after a removal, after a
// language change) that are not taken for a user's choice.
class DeviceTabController : public TabController {
public:
    DeviceTabController(Application& application, MainWindowController& mainWindowController, QWidget* parent,
                        int section, const char* objectName);
    ~DeviceTabController() override;

    void setupAfterLaunch() {}
    void setGUIValues() override;

    int numberOfRowsInTableView() const;
    QString tableViewEntryForColumn(const QString& identifier, int row) const;
    DeviceTableModel* model() const { return mModel; }

    QTableView* rTableView = nullptr;

protected:
    // A user's choice of the row (or the pane's first selection at start-up).
    virtual void tableViewSelectionDidChange(int row) = 0;
    MacDevice* currentDevice() const;
    int selectedRow() const;
    // Selects the row without handling it as a choice.
    void selectRowQuietly(int row);
    // The table shows the lists anew, its selection on the Engine's current device.
    void reloadKeepingCurrentDevice();
    void currentDeviceRemoved();
    void deviceRemoved();

    QVBoxLayout* rLayout = nullptr;
    QLabel* rText01TextField = nullptr;
    QLabel* rDeviceLabelTextField = nullptr;
    bool mChangingSelectionIndexAfterDeviceRemoved = false;

private:
    void selectionChanged();

    DeviceTableModel* mModel = nullptr;
    bool mStarted = false; // the first texts, at start-up, select as a user would
};
