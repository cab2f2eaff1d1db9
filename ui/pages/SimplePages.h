#pragma once

#include "ui/TabController.h"

class QCheckBox;
class QComboBox;
class MovieView;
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

// A page that is one rich text of the language resources.
class TextPageTabController : public TabController {
public:
    TextPageTabController(Application& application, MainWindowController& mainWindowController,
                          QWidget* parent, const char* pageName, const char* textViewName, const char* key);
    void setGUIValues() override;

private:
    QString mKey;
};

class RequirementsTabController : public TextPageTabController {
public:
    RequirementsTabController(Application& application, MainWindowController& mainWindowController,
                              QWidget* parent)
        : TextPageTabController(application, mainWindowController, parent, "requirementsPage",
                                "requirementsText", "REQUIREMENTS_TEXT") {}
};

class OverviewTabController : public TextPageTabController {
public:
    OverviewTabController(Application& application, MainWindowController& mainWindowController,
                          QWidget* parent)
        : TextPageTabController(application, mainWindowController, parent, "overviewPage", "overviewText",
                                "OVERVIEW_TEXT") {}
};

// The guide's text with the measurement animation under it.
class MeasurementGuideTabController : public TextPageTabController {
public:
    MeasurementGuideTabController(Application& application, MainWindowController& mainWindowController,
                                  QWidget* parent);

    MovieView* rMovieView = nullptr; // empty when the movie cannot be loaded
};

class AboutTabController : public TextPageTabController {
public:
    AboutTabController(Application& application, MainWindowController& mainWindowController, QWidget* parent)
        : TextPageTabController(application, mainWindowController, parent, "aboutPage", "aboutText",
                                "ABOUT_TEXT") {}
};
