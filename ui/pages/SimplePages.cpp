/*
 * Builds the simple tabs. These are the welcome page (a title, a text, a language popup and a
 * license checkbox), the pages that each show one text from the language resources, and the
 * measurement guide, which adds a movie under its text. A language chosen on the welcome page goes
 * to the language support and then to the application, and the license checkbox goes to the main
 * window. Each setGUIValues fills its page's texts from the current language.
 */
#include "ui/pages/SimplePages.h"

#include "core/ResourceFolder.h"
#include "language/Languages.h"
#include "ui/Application.h"
#include "ui/MainWindowController.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/movie/MovieView.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

// The languages under their own names, so that anyone can find theirs.
const char* const kLanguageNames[kLanguageCount] = {"English", "Русский", "日本語", "中文", "Latviešu"};

// Each page gets an object name, so it can be found by that name.
QWidget* MakePage(QWidget* parent, const char* objectName) {
    auto* page = new QWidget(parent);
    page->setObjectName(objectName);
    return page;
}

} // namespace

WelcomeTabController::WelcomeTabController(Application& application,
                                           MainWindowController& mainWindowController, QWidget* parent)
    : TabController(application, mainWindowController) {
    rTabViewItem = MakePage(parent, "welcomePage");
    auto* layout = new QVBoxLayout(rTabViewItem);
    rTitleTextField = new QLabel(rTabViewItem);
    rTitleTextField->setObjectName("welcomeTitle");
    QFont titleFont = rTitleTextField->font();
    // The title is 1.4 times the inherited size, so a 10 pt base becomes 14 pt.
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
    titleFont.setBold(true);
    rTitleTextField->setFont(titleFont);
    rTitleTextField->setWordWrap(true);
    layout->addWidget(rTitleTextField);
    rTextView = makeTextView(rTabViewItem, "welcomeText");
    // A stretch of 1 gives the text every spare pixel of height, while the title and the bottom
    // row keep their natural heights.
    layout->addWidget(rTextView, 1);

    auto* row = new QHBoxLayout;
    rLanguagePopup = new QComboBox(rTabViewItem);
    rLanguagePopup->setObjectName("languagePopup");
    rLanguagePopup->setAccessibleName("Language");
    // The items are added in kLanguageNames order, so a popup index serves directly as the
    // language index in setLanguage and setCurrentIndex.
    for (const char* name : kLanguageNames)
        rLanguagePopup->addItem(QString::fromUtf8(name));
    row->addWidget(rLanguagePopup);
    row->addStretch(1);
    rAcceptLicenseCheckBox = new QCheckBox(rTabViewItem);
    rAcceptLicenseCheckBox->setObjectName("acceptLicenseCheckBox");
    row->addWidget(rAcceptLicenseCheckBox);
    layout->addLayout(row);

    // The flag keeps a setCurrentIndex made from code from counting as the user's choice, so
    // syncing the popup does not apply the language again.
    QObject::connect(rLanguagePopup, &QComboBox::currentIndexChanged, rTabViewItem, [this](int index) {
        if (!mSettingPopup)
            languagePopupClicked(index);
    });
    QObject::connect(rAcceptLicenseCheckBox, &QCheckBox::toggled, rTabViewItem,
                     [this](bool checked) { acceptLicenseButtonClicked(checked); });
}

void WelcomeTabController::setGUIValues() {
    setTextViewStringForKey("WELCOME_TEXT");
    rTitleTextField->setText(rMLS.getStringForKey(QStringLiteral("WELCOME_TITLE")));
    // The page's own heading usually says the same: then the title would only repeat it.
    const QString heading = rTextView->document()->firstBlock().text().trimmed();
    // Only the heading is trimmed; the title is compared as it stands, so a title with extra
    // spaces is always shown.
    rTitleTextField->setVisible(heading != rTitleTextField->text());
    rAcceptLicenseCheckBox->setText(rMLS.getStringForKey(QStringLiteral("WELCOME_ACCEPT_LICENSE")));
}

void WelcomeTabController::setLanguagePopupToCurrentLanguage() {
    // setCurrentIndex emits currentIndexChanged before it returns, which is why the flag is set
    // around the call and cleared right after.
    mSettingPopup = true;
    rLanguagePopup->setCurrentIndex(rMLS.currentLanguage());
    mSettingPopup = false;
}

void WelcomeTabController::languagePopupClicked(int index) {
    // An index of -1 comes from a popup with no selection. Choosing the language already in use
    // returns early, so no languageChanged call is made.
    if (index < 0 || index == rMLS.currentLanguage())
        return;
    rMLS.setLanguage(index);
    rApplication.languageChanged();
}

void WelcomeTabController::acceptLicenseButtonClicked(bool checked) {
    rMainWindowController.setLicenseAccepted(checked);
}

TextPageTabController::TextPageTabController(Application& application,
                                             MainWindowController& mainWindowController, QWidget* parent,
                                             const char* pageName, const char* textViewName, const char* key)
    : TabController(application, mainWindowController), mKey(QString::fromLatin1(key)) {
    rTabViewItem = MakePage(parent, pageName);
    auto* layout = new QVBoxLayout(rTabViewItem);
    rTextView = makeTextView(rTabViewItem, textViewName);
    layout->addWidget(rTextView);
}

MeasurementGuideTabController::MeasurementGuideTabController(Application& application,
                                                             MainWindowController& mainWindowController,
                                                             QWidget* parent)
    : TextPageTabController(application, mainWindowController, parent, "measurementGuidePage",
                            "measurementGuideText", "MEASUREMENTGUIDE_TEXT") {
    // The movie is read from the resource folder; a file that cannot be read only leaves the view
    // empty.
    rMovieView =
        new MovieView(rTabViewItem, QString::fromStdString(ResourceFolder()) + "/Measurement Animation.mov");
    rMovieView->setObjectName("measurementGuideMovie");
    // This relies on the base constructor having given the page a QVBoxLayout. The movie goes
    // under the text, centred.
    static_cast<QVBoxLayout*>(rTabViewItem->layout())->addWidget(rMovieView, 0, Qt::AlignHCenter);
}

void TextPageTabController::setGUIValues() {
    setTextViewStringForKey(mKey);
}
