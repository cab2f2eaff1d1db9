/*
 * Builds the main window's tabs and sheets, owns each tab's controller and passes the Engine's
 * reports on to them. Every tab change goes through tabChanged, which switches back to the shown
 * tab until the licence is accepted and while an input test or measurement blocks switching;
 * mSwitchingTab marks changes the code makes itself. Sheets open one at a time through
 * presentSheet: others wait in mWaitingSheets, and the next opens from the event loop after the
 * current one finishes. Once mEngineDetached is set, the Engine's reports reach no tab controller.
 */
#include "ui/MainWindowController.h"

#include "core/ResourceFolder.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "ui/Application.h"
#include "ui/devices/InputTabController.h"
#include "ui/devices/OutputTabController.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/measurement/MeasurementTabController.h"
#include "ui/pages/SimplePages.h"
#include "ui/player/PlayerTabController.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The graph of the measurement tab is 906 × 317; the window leaves room for
// it with the channel list and buttons around it.
constexpr int kMinimumWidth = 940;
constexpr int kMinimumHeight = 560;

// Asks the controller before closing; on yes it saves the geometry and quits the application, on
// no it ignores the event and the window stays.
class MainWindow : public QMainWindow {
public:
    explicit MainWindow(MainWindowController& controller) : rController(controller) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        if (!rController.windowShouldClose()) {
            event->ignore();
            return;
        }
        // setupAfterLaunch restores this geometry on the next start; quitAfterWork writes the same
        // key when it quits without this event.
        QSettings("Roomfit", "Roomfit").setValue("mainWindowGeometry", saveGeometry());
        event->accept();
        // Closing the main window ends the application.
        QCoreApplication::quit();
    }

private:
    MainWindowController& rController;
};

// A value written by hand or by another program may have any type: only a
// clear yes counts.
bool SettingIsTrue(const QVariant& value) {
    // Example: " True " becomes "true" and counts, as does "1"; "yes", "2" or an empty value do
    // not. A stored bool true converts to "true".
    const QString text = value.toString().trimmed().toLower();
    return text == QLatin1String("true") || text == QLatin1String("1");
}

// The first paragraph of a page, which setGUIValues uses as the section's name in the navigation
// list.
QString FirstLine(const QTextBrowser* view) {
    return view->document()->firstBlock().text().trimmed();
}

} // namespace

MainWindowController::MainWindowController(Application& application, bool showPlayer)
    : rApplication(application), rMLS(application.mls()), mShowPlayer(showPlayer) {}

MainWindowController::~MainWindowController() {
    // Nothing the window says while it goes down is a user's action.
    if (rTabView)
        rTabView->disconnect(this);
    // With mEngineDetached set, measurementTab() returns null and every forwarder drops late
    // reports; the emptied queue leaves showNextSheet nothing to open.
    mEngineDetached = true;
    mWaitingSheets.clear();
    // The pages' widgets belong to the window; the controllers go first.
    rWelcomeTabController.reset();
    rRequirementTabController.reset();
    rOverviewTabController.reset();
    rMeasurementGuideTabController.reset();
    rOutputTabController.reset();
    rInputTabController.reset();
    rPlayerTabController.reset();
    rMeasurementTabController.reset();
    rAboutTabController.reset();
    // The window goes last: it owns the tab pages, sheets and lists that the raw pointer members
    // refer to.
    mWindow.reset();
}

// Must run before setupAfterLaunch and setGUIValues, which use the widgets and controllers made
// here. Tabs are added as guide, devices, measurement, player, about; tabIndex takes the Tab
// values to be these positions while the player tab exists.
void MainWindowController::createWindow() {
    mWindow = std::make_unique<MainWindow>(*this);
    rMainWindow = mWindow.get();
    rMainWindow->setObjectName("mainWindow");
    rMainWindow->setWindowTitle("Roomfit");
    rMainWindow->setMinimumSize(kMinimumWidth, kMinimumHeight);
    rTabView = new QTabWidget(rMainWindow);
    rTabView->setObjectName("tabView");
    rTabView->setDocumentMode(true);
    rMainWindow->setCentralWidget(rTabView);

    // First tab: the welcome, requirements, overview and measurement guide sections.
    auto* guide = new QWidget(rTabView);
    guide->setObjectName("guideTab");
    auto* guideLayout = new QHBoxLayout(guide);
    rGuideNavigation = new QListWidget(guide);
    rGuideNavigation->setObjectName("guideNavigation");
    rGuideNavigation->setAccessibleName("Sections");
    rGuideNavigation->setMaximumWidth(220);
    rGuideSections = new QStackedWidget(guide);
    rWelcomeTabController = std::make_unique<WelcomeTabController>(rApplication, *this, rGuideSections);
    rRequirementTabController =
        std::make_unique<RequirementsTabController>(rApplication, *this, rGuideSections);
    rOverviewTabController = std::make_unique<OverviewTabController>(rApplication, *this, rGuideSections);
    rMeasurementGuideTabController =
        std::make_unique<MeasurementGuideTabController>(rApplication, *this, rGuideSections);
    // Page i of the stack and row i of the list belong to the same section, so the row signal
    // selects the page by index; the rows get their texts in setGUIValues.
    for (TabController* page : std::initializer_list<TabController*>{
             rWelcomeTabController.get(), rRequirementTabController.get(), rOverviewTabController.get(),
             rMeasurementGuideTabController.get()}) {
        rGuideSections->addWidget(page->rTabViewItem);
        rGuideNavigation->addItem(QString());
    }
    guideLayout->addWidget(rGuideNavigation);
    guideLayout->addWidget(rGuideSections, 1);
    connect(rGuideNavigation, &QListWidget::currentRowChanged, rGuideSections,
            &QStackedWidget::setCurrentIndex);
    // Selects the welcome section before the window first shows.
    rGuideNavigation->setCurrentRow(0);

    // The measurement tab first: the output pane gives colours back to its pool.
    rMeasurementPage = new QWidget(rTabView);
    rMeasurementPage->setObjectName("measurementTab");
    rMeasurementTabController =
        std::make_unique<MeasurementTabController>(rApplication, *this, rMeasurementPage);
    (new QVBoxLayout(rMeasurementPage))->addWidget(rMeasurementTabController->rTabViewItem);

    // Second tab: the output and input panes side by side.
    auto* devices = new QWidget(rTabView);
    devices->setObjectName("devicesTab");
    auto* devicesLayout = new QHBoxLayout(devices);
    rOutputTabController =
        std::make_unique<OutputTabController>(rApplication, *this, devices, channelColorPool());
    rInputTabController = std::make_unique<InputTabController>(rApplication, *this, devices);
    devicesLayout->addWidget(rOutputTabController->rTabViewItem);
    devicesLayout->addWidget(rInputTabController->rTabViewItem);

    rPlayerPage = new QWidget(rTabView);
    rPlayerPage->setObjectName("playerTab");
    rPlayerTabController = std::make_unique<PlayerTabController>(rApplication, *this, rPlayerPage);
    auto* playerLayout = new QVBoxLayout(rPlayerPage);
    playerLayout->setContentsMargins(0, 0, 0, 0); // the page has margins of its own
    playerLayout->addWidget(rPlayerTabController->rTabViewItem);
    auto* aboutHolder = new QWidget(rTabView);
    aboutHolder->setObjectName("aboutTab");
    rAboutTabController = std::make_unique<AboutTabController>(rApplication, *this, aboutHolder);
    (new QVBoxLayout(aboutHolder))->addWidget(rAboutTabController->rTabViewItem);

    // The devices tab comes second although its page is built after the measurement page: the tab
    // order is set here, not by construction order.
    for (QWidget* page : {guide, devices, rMeasurementPage, rPlayerPage, aboutHolder})
        rTabView->addTab(page, QString());
    // Each user tab change goes through tabChanged, which may switch straight back.
    connect(rTabView, &QTabWidget::currentChanged, this, [this](int index) { tabChanged(index); });

    createLicenseSheet();
    createErrorSheet();
    // Room for every page as it is laid out (the graphs have a fixed size).
    rMainWindow->setMinimumSize(rMainWindow->minimumSizeHint().expandedTo(rMainWindow->minimumSize()));
}

// One text page per language, at the language's index, so showLicenseDialog picks the page by
// language number; links do not open inside the page but go to textViewClickedOnLink.
void MainWindowController::createLicenseSheet() {
    rLicenseSheet = new QDialog(rMainWindow);
    rLicenseSheet->setObjectName("licenseSheet");
    rLicenseSheet->resize(640, 480);
    auto* layout = new QVBoxLayout(rLicenseSheet);
    rLicenseTabView = new QStackedWidget(rLicenseSheet);
    rLicenseTabView->setObjectName("licenseTabView");
    for (int language = 0; language < kLanguageCount; ++language) {
        auto* page = new QTextBrowser(rLicenseTabView);
        page->setObjectName(QStringLiteral("licenseText%1").arg(language));
        page->setOpenLinks(false);
        connect(page, &QTextBrowser::anchorClicked, this,
                [this](const QUrl& url) { textViewClickedOnLink(url); });
        rLicenseTabView->addWidget(page);
    }
    layout->addWidget(rLicenseTabView, 1);
    auto* buttons = new QDialogButtonBox(rLicenseSheet);
    rLicenseAgreeButton = buttons->addButton(QString(), QDialogButtonBox::AcceptRole);
    rLicenseAgreeButton->setObjectName("licenseAgreeButton");
    rLicenseAgreeButton->setDefault(true);
    rLicenseCancelButton = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
    rLicenseCancelButton->setObjectName("licenseCancelButton");
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, rLicenseSheet, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, rLicenseSheet, &QDialog::reject);
    // Agree carries 1, decline and Esc 0.
    connect(rLicenseSheet, &QDialog::finished, this,
            [this](int result) { closeLicenseSheetButtonClicked(result == QDialog::Accepted ? 1 : 0); });
    // Needs the kLanguageCount pages added above, since it fills them by index.
    loadLicenseTexts();
}

// Uses a MultiLanguageSupport of its own, so switching its language page by page leaves the
// application's current language as it is.
void MainWindowController::loadLicenseTexts() {
    // Each page in its own language, whatever the user's language is.
    MultiLanguageSupport texts;
    for (int language = 0; language < kLanguageCount; ++language) {
        texts.setLanguage(language);
        auto* page = static_cast<QTextBrowser*>(rLicenseTabView->widget(language));
        // A language with no LICENSE_TEXT keeps an empty page.
        if (std::unique_ptr<QTextDocument> text = texts.getAttributedStringForKey("LICENSE_TEXT")) {
            text->setParent(page);
            page->setDocument(text.release()); // owned by its page
        }
    }
}

// Its text is set by showErrorSheet's prepare step just before each opening; the OK label comes
// from setGUIValues.
void MainWindowController::createErrorSheet() {
    rErrorSheet = new QDialog(rMainWindow);
    rErrorSheet->setObjectName("errorSheet");
    rErrorSheet->setWindowTitle("Roomfit");
    auto* layout = new QVBoxLayout(rErrorSheet);
    rErrorSheetTextField = new QLabel(rErrorSheet);
    rErrorSheetTextField->setObjectName("errorSheetText");
    rErrorSheetTextField->setWordWrap(true);
    rErrorSheetTextField->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rErrorSheetTextField->setMinimumWidth(360);
    layout->addWidget(rErrorSheetTextField);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, rErrorSheet);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("errorSheetCloseButton");
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    layout->addWidget(buttons);
    // Enter and Esc both close it.
    connect(buttons, &QDialogButtonBox::accepted, rErrorSheet, &QDialog::accept);
    // Hiding only; the finished handler that presentSheet adds then opens the next waiting sheet.
    connect(rErrorSheet, &QDialog::finished, this, [this] { errorSheetClosed(); });
}

// Runs once, after createWindow. A stored licenseAccepted replaces the initial value only when
// present, and tab switching is allowed from here on. The player tab is settled before the
// geometry is restored and the window shown; errors gathered before the error sheet existed are
// shown last.
void MainWindowController::setupAfterLaunch() {
    const QSettings settings("Roomfit", "Roomfit");
    const QVariant accepted = settings.value("licenseAccepted");
    if (accepted.isValid())
        mLicenseAccepted = SettingIsTrue(accepted);
    mTabSwitchingAllowed = true;
    setGUIValues();
    rWelcomeTabController->setLanguagePopupToCurrentLanguage();
    rOutputTabController->setupAfterLaunch();
    rInputTabController->setupAfterLaunch();
    rPlayerTabController->setupAfterLaunch();
    rMeasurementTabController->setupAfterLaunch();
    decidePlayerTab();
    // restoreGeometry fails on an empty or unreadable value, as on the first launch, and the
    // window is then centred instead.
    if (!rMainWindow->restoreGeometry(settings.value("mainWindowGeometry").toByteArray()))
        centreWindow();
    rMainWindow->show();
    rMainWindow->activateWindow();
    // std::exchange empties mEarlyErrors before showing them. Each error opens the error sheet
    // once, one after another, because sheets with a prepare step are never merged in
    // presentSheet.
    for (const QString& message : std::exchange(mEarlyErrors, {}))
        showErrorSheet(message);
}

// Keeps the player tab when the option asks for it or when Ctrl, Alt and Shift are all held at
// launch; otherwise removes it, with mSwitchingTab set so that tabChanged only records the new
// index.
void MainWindowController::decidePlayerTab() {
    constexpr Qt::KeyboardModifiers kPlayerKeys = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
    const bool keysHeld = (QGuiApplication::queryKeyboardModifiers() & kPlayerKeys) == kPlayerKeys;
    if (mShowPlayer || keysHeld)
        return;
    mSwitchingTab = true;
    rTabView->removeTab(kPlayerTab);
    mSwitchingTab = false;
    // From here tabIndex and setGUIValues use the four-tab layout.
    mHasPlayer = false;
}

void MainWindowController::centreWindow() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    // Centres the size actually applied, after it is widened to the minimum. Example: a 1920×1080
    // screen at (0, 0) and a 940×560 window give a top-left of (490, 260).
    const QRect frame = screen->geometry();
    const QSize size = rMainWindow->size().expandedTo(rMainWindow->minimumSize());
    rMainWindow->resize(size);
    rMainWindow->move(frame.x() + (frame.width() - size.width()) / 2,
                      frame.y() + (frame.height() - size.height()) / 2);
}

// Reads from the measurement controller, so it may be called only once createWindow has made it
// and before the destructor resets it; that is why the measurement tab is built before the output
// pane.
ChannelColorPool& MainWindowController::channelColorPool() {
    return rMeasurementTabController->channelColorPool();
}

// Null once the Engine is detached, which is how each forwarder below drops the Engine's reports.
MeasurementTabController* MainWindowController::measurementTab() const {
    return mEngineDetached ? nullptr : rMeasurementTabController.get();
}

// With the player present the Tab value is the position; without it the player has none (-1),
// About moves from 4 to 3, and the tabs before the player keep theirs.
int MainWindowController::tabIndex(Tab tab) const {
    if (mHasPlayer)
        return tab;
    if (tab == kPlayerTab)
        return -1;
    return tab == kAboutTab ? 3 : tab;
}

void MainWindowController::showGuideSection(int section) {
    rGuideNavigation->setCurrentRow(section);
}

// Called at launch and on each language change; sets every text of the window and sheets in the
// current language, then lets each controller set its own.
void MainWindowController::setGUIValues() {
    rLicenseAgreeButton->setText(rMLS.getStringForKey(QStringLiteral("AGREE")));
    rLicenseCancelButton->setText(rMLS.getStringForKey(QStringLiteral("CANCEL")));
    rLicenseSheet->setWindowTitle(rMLS.getStringForKey(QStringLiteral("AGREE")));
    // Qt's own word for OK, from its catalogue of the current language.
    if (auto* ok = rErrorSheet->findChild<QPushButton*>("errorSheetCloseButton"))
        ok->setText(QCoreApplication::translate("QPlatformTheme", "OK"));
    const char* const withPlayer[] = {"TAB_MEASUREMENTGUIDE", "TAB_OUTPUT", "TAB_MEASUREMENT", "TAB_PLAYER",
                                      "TAB_ABOUT"};
    const char* const withoutPlayer[] = {"TAB_MEASUREMENTGUIDE", "TAB_OUTPUT", "TAB_MEASUREMENT",
                                         "TAB_ABOUT"};
    // The label list follows mHasPlayer because removing the player shifts About to index 3; the
    // loop stops at whichever is shorter, the tab count or the list.
    const auto& labels =
        mHasPlayer ? std::span<const char* const>(withPlayer) : std::span<const char* const>(withoutPlayer);
    for (int tab = 0; tab < rTabView->count() && size_t(tab) < labels.size(); ++tab)
        rTabView->setTabText(tab, rMLS.getStringForKey(QString::fromLatin1(labels[size_t(tab)])));

    rWelcomeTabController->setGUIValues();
    rWelcomeTabController->setLanguagePopupToCurrentLanguage();
    rRequirementTabController->setGUIValues();
    rOverviewTabController->setGUIValues();
    rMeasurementGuideTabController->setGUIValues();
    rOutputTabController->setGUIValues();
    rInputTabController->setGUIValues();
    rPlayerTabController->setGUIValues();
    rMeasurementTabController->setGUIValues();
    rAboutTabController->setGUIValues();

    // Room for the largest page in this language: the measurement tab with its graph.
    rMainWindow->setMinimumSize(
        rMainWindow->minimumSizeHint().expandedTo(QSize(kMinimumWidth, kMinimumHeight)));

    // The about page's browser is named after its tab; tabIndex finds the right tab with or
    // without the player.
    if (auto* about = rAboutTabController->rTabViewItem->findChild<QTextBrowser*>())
        about->setAccessibleName(rTabView->tabText(tabIndex(kAboutTab)));
    // The sections are named by their pages' headings.
    const TabController* sections[] = {rWelcomeTabController.get(), rRequirementTabController.get(),
                                       rOverviewTabController.get(), rMeasurementGuideTabController.get()};
    // The four rows were added in createWindow in the order of this array, so a row indexes its
    // section directly; a section with no text browser gets an empty row.
    for (int row = 0; row < rGuideNavigation->count(); ++row) {
        auto* view = sections[row]->rTabViewItem->findChild<QTextBrowser*>();
        rGuideNavigation->item(row)->setText(view ? FirstLine(view) : QString());
        if (view)
            view->setAccessibleName(rGuideNavigation->item(row)->text());
    }
}

// ---- Tabs and the agreement

bool MainWindowController::tabViewShouldSelectTabViewItem(int index) {
    // Remembers the wanted tab so that accepting the licence can go on to it; until the licence is
    // accepted each change is refused and the licence sheet offered instead.
    mTabViewToBeSelected = index;
    if (!mLicenseAccepted) {
        showLicenseDialog();
        return false;
    }
    return mTabSwitchingAllowed;
}

// QTabWidget reports a change after it has happened, so a refused one is undone by switching back
// to mShownTab; mSwitchingTab marks that switch so it is only recorded, not checked again.
void MainWindowController::tabChanged(int index) {
    if (mSwitchingTab) {
        mShownTab = index;
        return;
    }
    if (!tabViewShouldSelectTabViewItem(index)) {
        selectTabProgrammatically(mShownTab);
        return;
    }
    mShownTab = index;
    mTabViewToBeSelected = -1;
}

// Indexes out of range, such as -1 when no tab was waiting after the licence, are ignored.
void MainWindowController::selectTabProgrammatically(int index) {
    if (index < 0 || index >= rTabView->count())
        return;
    mSwitchingTab = true;
    rTabView->setCurrentIndex(index);
    mSwitchingTab = false;
    mShownTab = rTabView->currentIndex();
}

void MainWindowController::showLicenseDialog() {
    // The clamp keeps a language number outside the pages from selecting nothing.
    rLicenseTabView->setCurrentIndex(std::clamp(rMLS.currentLanguage(), 0, kLanguageCount - 1));
    presentSheet(rLicenseSheet);
}

// Called on every end of the licence sheet, 1 for agree and 0 for decline or Esc. Declining keeps
// the shown tab; agreeing stores the choice and goes on to the tab the user asked for, if any.
void MainWindowController::closeLicenseSheetButtonClicked(int value) {
    rLicenseSheet->hide();
    mLicenseAccepted = value == 1;
    if (!mLicenseAccepted)
        return;
    // Read back at the next launch through SettingIsTrue.
    QSettings("Roomfit", "Roomfit").setValue("licenseAccepted", true);
    const int target = mTabViewToBeSelected;
    mTabViewToBeSelected = -1;
    selectTabProgrammatically(target);
}

// ---- Sheets

void MainWindowController::presentSheet(QDialog* sheet, std::function<void()> prepare) {
    // Opens the sheet now if none is open, else queues it with its prepare step. A sheet without a
    // prepare step that is already open or waiting is not queued again; one with a prepare step
    // always is, since each showing may carry different content.
    if (!sheet)
        return;
    if (mOpenSheet) {
        // The same question twice needs one answer.
        const bool asked =
            !prepare && (sheet == mOpenSheet || std::any_of(mWaitingSheets.begin(), mWaitingSheets.end(),
                                                            [sheet](const WaitingSheet& waiting) {
                                                                return waiting.sheet == sheet;
                                                            }));
        if (!asked)
            mWaitingSheets.push_back({sheet, std::move(prepare)});
        return;
    }
    // The finished handler is connected once per sheet, marked by the roomfitSheet property, so
    // repeated showings do not stack handlers.
    if (!sheet->property("roomfitSheet").toBool()) {
        sheet->setProperty("roomfitSheet", true);
        // Queued: the sheet's own handlers of its end run first.
        connect(sheet, &QDialog::finished, this, [this, sheet] {
            // Clears the slot only when this sheet is still the one recorded as open.
            if (mOpenSheet == sheet)
                mOpenSheet = nullptr;
            QTimer::singleShot(0, this, [this] { showNextSheet(); });
        });
    }
    // Filling the sheet just before it opens keeps a queued error from overwriting the text of the
    // one on screen, since all errors share one dialog.
    if (prepare)
        prepare();
    mOpenSheet = sheet;
    // open() returns at once; the answer arrives later through finished.
    sheet->open();
}

// Drops every queued showing of the sheet and rejects it if it is open; rejecting emits finished,
// so the next waiting sheet follows.
void MainWindowController::withdrawSheet(QDialog* sheet) {
    std::erase_if(mWaitingSheets, [sheet](const WaitingSheet& waiting) { return waiting.sheet == sheet; });
    if (sheet && mOpenSheet == sheet)
        sheet->done(QDialog::Rejected);
}

void MainWindowController::showNextSheet() {
    // Loops so that null entries are skipped; once a sheet opens, mOpenSheet is set and the loop
    // ends.
    while (!mOpenSheet && !mWaitingSheets.empty()) {
        WaitingSheet next = std::move(mWaitingSheets.front());
        mWaitingSheets.pop_front();
        if (next.sheet)
            presentSheet(next.sheet, std::move(next.prepare));
    }
}

void MainWindowController::showErrorSheet(const std::string& message) {
    showErrorSheet(QString::fromStdString(message));
}

void MainWindowController::showErrorSheet(const QString& message) {
    if (!rErrorSheet) {
        // Before the window exists (the Engine's start-up): shown with it.
        mEarlyErrors.push_back(message);
        return;
    }
    presentSheet(rErrorSheet, [this, message] { rErrorSheetTextField->setText(message); });
}

void MainWindowController::errorSheetClosed() {
    rErrorSheet->hide();
}

// ---- Links, closing

void MainWindowController::textViewClickedOnLink(const QUrl& url) {
    // Web links (the licences of the libraries) go to the browser.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) {
        rApplication.openUrl(url);
        return;
    }
    // Any link other than a web link opens the introduction movie: the path in the
    // introductionMovie setting, or else the one in the resource folder.
    const QString defaultMovie = QString::fromStdString(ResourceFolder()) + "/Measurement Animation.mov";
    const QString movie = QSettings("Roomfit", "Roomfit").value("introductionMovie", defaultMovie).toString();
    // A missing movie is not reported.
    if (QFileInfo::exists(movie))
        rApplication.openUrl(QUrl::fromLocalFile(movie));
}

// Allows the close at once when the Engine is detached, missing or idle; otherwise asks and
// returns false, so the close is refused and any quit happens later through quitAfterWork.
bool MainWindowController::windowShouldClose() {
    Engine* engine = rApplication.engine();
    if (mEngineDetached || !engine)
        return true;
    const bool working =
        engine->isMeasurementTimerRunning() || engine->isCalculating() || engine->isSavingFilters();
    if (!working)
        return true;
    // The question dialog is made once and found again by its object name; presentSheet without a
    // prepare step keeps repeated close attempts from queuing it twice.
    auto* question = rMainWindow->findChild<QDialog*>("quitQuestionSheet");
    if (!question) {
        question = new QDialog(rMainWindow);
        question->setObjectName("quitQuestionSheet");
        question->setWindowTitle("Roomfit");
        auto* layout = new QVBoxLayout(question);
        auto* text = new QLabel(question);
        text->setObjectName("quitQuestionText");
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* buttons = new QDialogButtonBox(question);
        QPushButton* quit = buttons->addButton(QString(), QDialogButtonBox::DestructiveRole);
        quit->setObjectName("quitButton");
        QPushButton* keep = buttons->addButton(QString(), QDialogButtonBox::RejectRole);
        keep->setObjectName("keepWorkingButton");
        keep->setDefault(true);
        layout->addWidget(buttons);
        // A DestructiveRole button makes the box emit neither accepted nor rejected, so Quit is
        // connected directly.
        connect(quit, &QPushButton::clicked, question, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, question, &QDialog::reject);
        connect(question, &QDialog::accepted, this, [this] { quitAfterWork(); });
    }
    // In the language of the moment the question is asked.
    question->findChild<QLabel*>("quitQuestionText")
        ->setText(rMLS.getStringForKey(QStringLiteral("QUIT_WHILE_WORKING_TEXT")));
    question->findChild<QPushButton*>("quitButton")
        ->setText(rMLS.getStringForKey(QStringLiteral("QUIT_STOP_AND_QUIT")));
    question->findChild<QPushButton*>("keepWorkingButton")
        ->setText(rMLS.getStringForKey(QStringLiteral("QUIT_KEEP_WORKING")));
    presentSheet(question);
    return false;
}

// Cancels a running measurement and calculation. A running filter save is left to end;
// mQuitWhenSaved makes updateAfterFilterSavingEnded call this again, and that call quits.
void MainWindowController::quitAfterWork() {
    Engine* engine = rApplication.engine();
    if (engine->isMeasurementTimerRunning())
        engine->cancelMeasurement();
    if (engine->isCalculating())
        engine->cancelCalculation();
    // A pack being written is finished, never left half-written.
    if (engine->isSavingFilters()) {
        mQuitWhenSaved = true;
        return;
    }
    // Saved here too, because this path quits without going through the window's close event.
    QSettings("Roomfit", "Roomfit").setValue("mainWindowGeometry", rMainWindow->saveGeometry());
    QCoreApplication::quit();
}

// ---- The Engine's reports

void MainWindowController::updateAfterInputTestStarted() {
    // Switching is blocked from an input test's start until it stops.
    mTabSwitchingAllowed = false;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterInputTestStarted();
}

void MainWindowController::updateAfterInputTestStopped() {
    mTabSwitchingAllowed = true;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterInputTestStopped();
}

void MainWindowController::updateAfterMeasurementRecordingStarted(MacChannel*) {
    mTabSwitchingAllowed = false;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterMeasurementRecordingStarted();
}

// The recording's end leaves switching blocked; only a cancellation or the end, failure or
// device-removal cancel of the calculation allow it again.
void MainWindowController::updateAfterMeasurementRecordingEnded(MacChannel*) {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterMeasurementRecordingEnded();
}

void MainWindowController::updateAfterMeasurementCancelled(MacChannel* channel) {
    mTabSwitchingAllowed = true;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterMeasurementCancelled(channel);
}

// The calculation's start leaves mTabSwitchingAllowed as it is.
void MainWindowController::updateAfterFilterCalculationStarted(MacChannel* channel) {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterFilterCalculationStarted(channel);
}

void MainWindowController::updateAfterFilterCalculationEnded(MacChannel* channel) {
    mTabSwitchingAllowed = true;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterFilterCalculationEnded(channel);
}

void MainWindowController::updateAfterFilterCalcualtionFailed(MacChannel* channel) {
    mTabSwitchingAllowed = true;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterFilterCalcualtionFailed(channel);
}

void MainWindowController::updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(MacChannel*) {
    mTabSwitchingAllowed = true;
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterFilterCalcualtionCancelledThroughDeviceRemoval();
}

// Recording and testing levels both go to the same meter.
void MainWindowController::updateRecordingMeter(float meter) {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateMeter(meter);
}

void MainWindowController::updateTestingMeter(float meter) {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateMeter(meter);
}

void MainWindowController::updateAfterInputReachedFullScale() {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterInputReachedFullScale();
}

void MainWindowController::updateAfterOutputDeviceChanged() {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterOutputDeviceChanged();
    // The player is told only while its tab exists.
    if (!mEngineDetached && mHasPlayer && rPlayerTabController)
        rPlayerTabController->updateAfterOutputDeviceChanged();
}

void MainWindowController::updateAfterInputDeviceChanged() {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterInputDeviceChanged();
}

void MainWindowController::updateAfterOutputDeviceAdded() {
    if (!mEngineDetached && rOutputTabController)
        rOutputTabController->updateAfterOutputDeviceAdded();
}

void MainWindowController::updateAfterInputDeviceAdded() {
    if (!mEngineDetached && rInputTabController)
        rInputTabController->updateAfterInputDeviceAdded();
}

void MainWindowController::updateAfterOutputDeviceRemoved() {
    if (!mEngineDetached && rOutputTabController)
        rOutputTabController->updateAfterOutputDeviceRemoved();
}

void MainWindowController::updateAfterInputDeviceRemoved() {
    if (!mEngineDetached && rInputTabController)
        rInputTabController->updateAfterInputDeviceRemoved();
}

void MainWindowController::updateAfterCurrentOutputDeviceRemoved() {
    if (!mEngineDetached && rOutputTabController)
        rOutputTabController->updateAfterCurrentOutputDeviceRemoved();
    // The player's routing popups held the channels of the device that went.
    if (!mEngineDetached && mHasPlayer && rPlayerTabController)
        rPlayerTabController->updateAfterCurrentOutputDeviceRemoved();
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterCurrentOutputDeviceRemoved();
}

void MainWindowController::updateAfterCurrentInputDeviceRemoved() {
    if (!mEngineDetached && rInputTabController)
        rInputTabController->updateAfterCurrentInputDeviceRemoved();
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterCurrentInputDeviceRemoved();
}

void MainWindowController::updateAfterPlayingUserFileStarted() {
    if (!mEngineDetached && mHasPlayer && rPlayerTabController)
        rPlayerTabController->updateAfterPlayingStarted();
}

void MainWindowController::updateAfterPlayingUserFileStopped() {
    if (!mEngineDetached && mHasPlayer && rPlayerTabController)
        rPlayerTabController->updateAfterPlayingStopped();
}

void MainWindowController::updateAfterPlayingUserFileFailed(PlaybackFailure failure) {
    if (!mEngineDetached && mHasPlayer && rPlayerTabController)
        rPlayerTabController->updateAfterPlayingFailed(failure);
}

void MainWindowController::updateAfterFilterSavingStarted() {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterFilterSavingStarted();
}

void MainWindowController::progressSavingFiltersIndicator(float progress) {
    if (MeasurementTabController* tab = measurementTab())
        tab->progressSavingFiltersIndicator(progress);
}

void MainWindowController::updateAfterFilterSavingEnded() {
    if (MeasurementTabController* tab = measurementTab())
        tab->updateAfterFilterSavingEnded();
    // Queued to the event loop, so the quit runs after this report has returned.
    if (mQuitWhenSaved)
        QTimer::singleShot(0, this, [this] { quitAfterWork(); });
}
