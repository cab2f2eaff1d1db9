#pragma once

#include "ui/TabController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QWidget;

// The text pages of the first tab and the about tab. Each shows one rich
// text of the language resources in a read-only view.

class WelcomeTabController : public TabController {
public:
    WelcomeTabController(Application& application, MainWindowController& mainWindowController,
                         QWidget* parent);
    void setGUIValues() override;
    // Selects the popup item of the current language without it counting as a choice.
    void setLanguagePopupToCurrentLanguage();
    void languagePopupClicked(int index);
    void acceptLicenseButtonClicked(bool checked);

    QComboBox* rLanguagePopup = nullptr;
    QLabel* rTitleTextField = nullptr;
    QCheckBox* rAcceptLicenseCheckBox = nullptr;

private:
    bool mSettingPopup = false;
};

class RequirementsTabController : public TabController {
public:
    RequirementsTabController(Application& application, MainWindowController& mainWindowController,
                              QWidget* parent);
    void setGUIValues() override;
};

class OverviewTabController : public TabController {
public:
    OverviewTabController(Application& application, MainWindowController& mainWindowController,
                          QWidget* parent);
    void setGUIValues() override;
};

class MeasurementGuideTabController : public TabController {
public:
    MeasurementGuideTabController(Application& application, MainWindowController& mainWindowController,
                                  QWidget* parent);
    void setGUIValues() override;
};

class AboutTabController : public TabController {
public:
    AboutTabController(Application& application, MainWindowController& mainWindowController, QWidget* parent);
    void setGUIValues() override;
};
