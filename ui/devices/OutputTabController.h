#pragma once

#include "ui/devices/DeviceTabController.h"

class ChannelColorPool;
class QDialog;
class QLabel;
class QPushButton;

// The output device pane. Changing the device while the current one holds
// measurements asks first: the measurements belong to its channels.
class OutputTabController : public DeviceTabController {
public:
    OutputTabController(Application& application, MainWindowController& mainWindowController, QWidget* parent,
                        ChannelColorPool& colorPool);

    void setGUIValues() override;
    void selectDeviceAtIndex(int row);
    void showChangeChannelConfirmationSheet();
    void changeChannelConfirmationSheetConfirmationButtonClicked();
    void changeChannelConfirmationSheetCancelButtonClicked();
    void changeChannelConfirmationSheetDidEnd();

    void updateAfterCurrentOutputDeviceRemoved();
    void updateAfterOutputDeviceRemoved();
    void updateAfterOutputDeviceAdded();

    QDialog* rChangeChannelConfirmationSheet = nullptr;
    QPushButton* rChangeChannelConfirmationSheetCancelButton = nullptr;
    QPushButton* rChangeChannelConfirmationSheetConfirmationButton = nullptr;
    QLabel* rChangeChannelConfirmationSheetTextField = nullptr;

protected:
    void tableViewSelectionDidChange(int row) override;

private:
    bool currentDeviceHasMeasurements() const;
    // A device list change while the sheet is open: the choice it asks about
    // may name another device now, so it is withdrawn.
    void withdrawConfirmation();

    ChannelColorPool& rColorPool; // the measurement tab's colours
    int mLastSelectedIndex = 0;
    int mNewSelectedIndex = 0;
    bool mDeviceChangeCancelled = false;
};
