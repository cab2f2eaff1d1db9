/*
 * Specializes the device pane for section 1, the input devices: it names its labels, fills their
 * texts from the language tables and passes a chosen row's device straight to the Engine, with no
 * confirmation. It also creates a second text, min and max labels and a test-sound button, hides
 * them at once, and still gives them their texts in each language.
 */
#include "ui/devices/InputTabController.h"

#include "engine/Engine.h"
#include "ui/devices/DeviceTableModel.h"
#include "ui/language/MultiLanguageSupport.h"

#include <QLabel>
#include <QPushButton>

InputTabController::InputTabController(Application& application, MainWindowController& mainWindowController,
                                       QWidget* parent)
    : DeviceTabController(application, mainWindowController, parent, 1, "inputPane") {
    rText01TextField->setObjectName("inputText01");
    rDeviceLabelTextField->setObjectName("inputDeviceLabel");
    // The level controls of the input test are not on this pane: the test
    // runs in the measurement sheet, where its meter moves.
    rText02TextField = new QLabel(rTabViewItem);
    rMinLabelTextField = new QLabel(rTabViewItem);
    rMaxLabelTextField = new QLabel(rTabViewItem);
    rToggleInputTestSoundButton = new QPushButton(rTabViewItem);
    // Hidden right after creation; setGUIValues still sets their texts.
    for (QWidget* hidden :
         {static_cast<QWidget*>(rText02TextField), static_cast<QWidget*>(rMinLabelTextField),
          static_cast<QWidget*>(rMaxLabelTextField), static_cast<QWidget*>(rToggleInputTestSoundButton)})
        hidden->hide();
}

void InputTabController::setGUIValues() {
    rText01TextField->setText(rMLS.getStringForKey(QStringLiteral("INPUT_TEXT01")));
    rText02TextField->setText(rMLS.getStringForKey(QStringLiteral("INPUT_TEXT02")));
    rMinLabelTextField->setText(rMLS.getStringForKey(QStringLiteral("INPUT_LABEL_MIN")));
    rMaxLabelTextField->setText(rMLS.getStringForKey(QStringLiteral("INPUT_LABEL_MAX")));
    rDeviceLabelTextField->setText(rMLS.getStringForKey(QStringLiteral("INPUT_DEVICE")));
    // The button's title uses the output pane's test-signal key.
    rToggleInputTestSoundButton->setText(rMLS.getStringForKey(QStringLiteral("OUTPUT_BUTTON_TESTSIGNAL")));
    // The base call comes last because it names the table after rDeviceLabelTextField's text, set
    // just above, and on the first call it also selects row 0.
    DeviceTabController::setGUIValues();
}

void InputTabController::tableViewSelectionDidChange(int row) {
    // A row without a device, such as one past the end of the list, is ignored.
    if (MacDevice* device = model()->deviceAtRow(row))
        rEngine()->inputDeviceSelectionDidChange(device);
}
