#pragma once

#include "ui/devices/DeviceTabController.h"

class QLabel;
class QPushButton;

// The input device pane: the microphone's device, chosen without a question.
class InputTabController : public DeviceTabController {
public:
    InputTabController(Application& application, MainWindowController& mainWindowController, QWidget* parent);

    void setGUIValues() override;
    void updateAfterCurrentInputDeviceRemoved() { currentDeviceRemoved(); }
    void updateAfterInputDeviceRemoved() { deviceRemoved(); }
    void updateAfterInputDeviceAdded() { reloadKeepingCurrentDevice(); }

    QLabel* rText02TextField = nullptr;
    QLabel* rMinLabelTextField = nullptr;
    QLabel* rMaxLabelTextField = nullptr;
    // The level test lives in the measurement sheet; this title is kept for it.
    QPushButton* rToggleInputTestSoundButton = nullptr;

protected:
    void tableViewSelectionDidChange(int row) override;
};
