// The shell: agreement, tab rule, player tab, languages, sheets, links, closing.
#include "audio/MacChannel.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"
#include "tests/ui/shell/ShellTestSupport.h"
#include "ui/devices/OutputTabController.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/pages/SimplePages.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLibraryInfo>
#include <QMainWindow>
#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using roomfit::test::ShellTest;

QString Text(int language, const char* key) {
    // The expected text for a key, read directly from that language's string table and not through
    // the shell.
    return QString::fromStdString(StringTable::ForLanguage(language).getStringForKey(key));
}

QStringList TabLabels(QTabWidget* tabs) {
    QStringList labels;
    for (int i = 0; i < tabs->count(); ++i)
        labels << tabs->tabText(i);
    return labels;
}

TEST_F(ShellTest, FirstStartAsksForTheAgreementAndRemembersIt) {
    launch();
    ASSERT_FALSE(shell().isLicenseAccepted());
    // Without an agreement, a tab click keeps tab 0 and opens the licence sheet.
    clickTab(1);
    EXPECT_EQ(currentTab(), 0);
    ASSERT_TRUE(isOpen(shell().licenseSheet()));
    // Declining keeps the tab and the next click asks again.
    ASSERT_TRUE(clickButton("licenseCancelButton"));
    EXPECT_FALSE(isOpen(shell().licenseSheet()));
    EXPECT_EQ(currentTab(), 0);
    clickTab(2);
    EXPECT_EQ(currentTab(), 0);
    ASSERT_TRUE(isOpen(shell().licenseSheet()));
    // Agreeing goes to the tab last clicked, and the next start needs no agreement.
    ASSERT_TRUE(clickButton("licenseAgreeButton"));
    EXPECT_EQ(currentTab(), 2);
    // A new launch reads the agreement stored by the previous one.
    launch();
    clickTab(1);
    EXPECT_EQ(currentTab(), 1);
    EXPECT_FALSE(isOpen(shell().licenseSheet()));
}

TEST_F(ShellTest, TheWelcomeCheckBoxAcceptsUntilQuit) {
    launch();
    // The check box agrees for this run only; the relaunch below asks again.
    shell().welcomeTabController()->rAcceptLicenseCheckBox->click();
    clickTab(1);
    EXPECT_EQ(currentTab(), 1);
    EXPECT_FALSE(isOpen(shell().licenseSheet()));
    launch();
    clickTab(1);
    EXPECT_EQ(currentTab(), 0);
    EXPECT_TRUE(isOpen(shell().licenseSheet()));
}

TEST_F(ShellTest, ASettingOfTheWrongTypeIsNoAgreement) {
    // A string, a list and the integer 7 must all be refused; only a real agreement counts.
    for (const QVariant& value : {QVariant("yes please"), QVariant(QStringList{"a", "b"}), QVariant(7)}) {
        QSettings("Roomfit", "Roomfit").setValue("licenseAccepted", value);
        launch();
        EXPECT_FALSE(shell().isLicenseAccepted()) << value.toString().toStdString();
    }
}

TEST_F(ShellTest, TabsStayDuringTestsAndRecordingsUntilTheWorkEnds) {
    QSettings("Roomfit", "Roomfit").setValue("licenseAccepted", true);
    launch();
    using Step = std::function<void(MainWindowController&)>;
    // Each case pairs a step that locks the tabs with the steps that end the work and free them.
    const std::vector<std::pair<const char*, std::pair<Step, Step>>> cases = {
        {"input test stopped",
         {[](auto& s) { s.updateAfterInputTestStarted(); },
          [](auto& s) { s.updateAfterInputTestStopped(); }}},
        {"calculation ended",
         {[](auto& s) { s.updateAfterMeasurementRecordingStarted(nullptr); },
          [](auto& s) {
              s.updateAfterMeasurementRecordingEnded(nullptr);
              s.updateAfterFilterCalculationStarted(nullptr);
              s.updateAfterFilterCalculationEnded(nullptr);
          }}},
        {"calculation failed",
         {[](auto& s) { s.updateAfterMeasurementRecordingStarted(nullptr); },
          [](auto& s) { s.updateAfterFilterCalcualtionFailed(nullptr); }}},
        {"measurement cancelled",
         {[](auto& s) { s.updateAfterMeasurementRecordingStarted(nullptr); },
          [](auto& s) { s.updateAfterMeasurementCancelled(nullptr); }}},
        {"device removed",
         {[](auto& s) { s.updateAfterMeasurementRecordingStarted(nullptr); },
          [](auto& s) { s.updateAfterFilterCalcualtionCancelledThroughDeviceRemoval(nullptr); }}},
    };
    for (const auto& [name, steps] : cases) {
        // Returning to tab 0 first, so each case starts from the same tab.
        clickTab(0);
        steps.first(shell());
        clickTab(1);
        EXPECT_EQ(currentTab(), 0) << name;
        // The recording's end alone does not free the tabs.
        shell().updateAfterMeasurementRecordingEnded(nullptr);
        clickTab(1);
        EXPECT_EQ(currentTab(), 0) << name;
        // Only the closing step frees the tabs. The move to tab 1 then succeeds without the
        // licence sheet, because the agreement is stored.
        steps.second(shell());
        clickTab(1);
        EXPECT_EQ(currentTab(), 1) << name;
    }
    EXPECT_FALSE(isOpen(shell().licenseSheet()));
}

TEST_F(ShellTest, ThePlayerTabNeedsTheFlagTheSettingOrTheKeys) {
    launch();
    EXPECT_FALSE(shell().hasPlayer());
    EXPECT_EQ(TabLabels(shell().tabView()),
              (QStringList{"Getting Started", "Audio Devices", "Measurement", "About"}));
    // Without a player tab, these updates must not add or remove tabs.
    shell().updateAfterPlayingUserFileStarted();
    shell().updateAfterPlayingUserFileStopped();
    EXPECT_EQ(shell().tabView()->count(), 4);

    launch({.showPlayer = true});
    EXPECT_TRUE(shell().hasPlayer());
    EXPECT_EQ(TabLabels(shell().tabView()),
              (QStringList{"Getting Started", "Audio Devices", "Measurement", "Player", "About"}));
}

TEST_F(ShellTest, ALanguageChangeRewritesEveryTextAndKeepsTheDevice) {
    launch();
    // Not the first row: the language change must not fall back to it.
    shell().outputTabController()->rTableView->selectRow(2);
    settle();
    ASSERT_EQ(engine().currentOutputDevice()->name(), "HDMI");
    MacChannel* left = engine().currentOutputDevice()->channels()[0].get();
    roomfit::test::MeasureThroughPlainRoom(*left);
    MacDevice* output = engine().currentOutputDevice();
    MacDevice* input = engine().currentInputDevice();

    // Russian is chosen through the welcome tab's popup, which is the path a user takes.
    shell().welcomeTabController()->rLanguagePopup->setCurrentIndex(kLanguageRussian);
    settle();
    EXPECT_EQ(application().mls().currentLanguage(), kLanguageRussian);
    EXPECT_EQ(
        TabLabels(shell().tabView()),
        (QStringList{Text(kLanguageRussian, "TAB_MEASUREMENTGUIDE"), Text(kLanguageRussian, "TAB_OUTPUT"),
                     Text(kLanguageRussian, "TAB_MEASUREMENT"), Text(kLanguageRussian, "TAB_ABOUT")}));
    auto* window = shell().window();
    EXPECT_EQ(window->findChild<QLabel*>("welcomeTitle")->text(), Text(kLanguageRussian, "WELCOME_TITLE"));
    EXPECT_EQ(window->findChild<QLabel*>("outputDeviceLabel")->text(),
              Text(kLanguageRussian, "OUTPUT_DEVICE"));
    EXPECT_EQ(window->findChild<QPushButton*>("licenseAgreeButton")->text(), Text(kLanguageRussian, "AGREE"));
    // A separate instance set to Russian supplies the expected rich text for the about page.
    MultiLanguageSupport russian;
    russian.setLanguage(kLanguageRussian);
    EXPECT_EQ(window->findChild<QTextBrowser*>("aboutText")->toPlainText(),
              russian.getAttributedStringForKey("ABOUT_TEXT")->toPlainText());

    // Qt's own words follow when its catalogue is installed (qt6-translations-l10n).
    if (QFile::exists(QLibraryInfo::path(QLibraryInfo::TranslationsPath) + "/qtbase_ru.qm")) {
        EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("Отмена"));
    }

    // The devices and the measurement stay.
    EXPECT_EQ(engine().currentOutputDevice(), output);
    EXPECT_EQ(engine().currentInputDevice(), input);
    EXPECT_NE(left->currentMeasurement(), nullptr);
    // A language change must not ask the measured-channel question.
    EXPECT_FALSE(isOpen(shell().outputTabController()->rChangeChannelConfirmationSheet));

    // The agreement opens on the new language's page.
    clickTab(1);
    ASSERT_TRUE(isOpen(shell().licenseSheet()));
    EXPECT_EQ(shell().licenseSheet()->findChild<QStackedWidget*>("licenseTabView")->currentIndex(),
              kLanguageRussian);
}

TEST_F(ShellTest, ErrorsWaitForTheOpenSheetAndComeInOrder) {
    launch();
    clickTab(1); // the agreement sheet is open
    ASSERT_TRUE(isOpen(shell().licenseSheet()));
    // Both errors are queued behind the open licence sheet.
    shell().showErrorSheet(std::string("first"));
    shell().showErrorSheet(std::string("second"));
    EXPECT_FALSE(isOpen(shell().errorSheet()));
    ASSERT_TRUE(clickButton("licenseCancelButton"));
    // Cancelling the licence sheet lets the first queued error open; closing it brings up the
    // second.
    auto* text = shell().errorSheet()->findChild<QLabel*>("errorSheetText");
    ASSERT_TRUE(isOpen(shell().errorSheet()));
    EXPECT_EQ(text->text(), "first");
    ASSERT_TRUE(clickButton("errorSheetCloseButton"));
    ASSERT_TRUE(isOpen(shell().errorSheet()));
    EXPECT_EQ(text->text(), "second");
    shell().errorSheet()->reject(); // Esc
    settle();
    EXPECT_FALSE(shell().isSheetOpen());
}

TEST_F(ShellTest, LinksOpenTheMovieOrTheirWebPage) {
    launch();
    std::vector<QUrl> opened;
    // The opener is replaced so links are recorded instead of opened.
    application().setUrlOpener([&](const QUrl& url) { opened.push_back(url); });
    roomfit::test::TempDir dir;
    const QString movie = QString::fromStdString(dir.file("intro.mp4"));
    QSettings("Roomfit", "Roomfit").setValue("introductionMovie", movie);

    shell().textViewClickedOnLink(QUrl("https://www.fftw.org/"));
    // A "#" link opens the movie set in the settings, but only if its file exists.
    shell().textViewClickedOnLink(QUrl("#anything")); // the movie is missing: nothing
    QFile file(movie);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The file now exists, so this non-web link opens the movie instead of its own address; the
    // list then holds the web page and the movie.
    shell().textViewClickedOnLink(QUrl("file:///somewhere/else.txt"));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], QUrl("https://www.fftw.org/"));
    EXPECT_EQ(opened[1], QUrl::fromLocalFile(movie));
}

TEST_F(ShellTest, ClosingTheMainWindowEndsTheApplication) {
    launch();
    QElapsedTimer clock;
    clock.start();
    QTimer::singleShot(0, [&] { shell().window()->close(); });
    QTimer::singleShot(5000, [] { QApplication::exit(2); }); // a guard only
    // 0 comes from the application ending on close; the guard's exit code 2 would fail this.
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(shell().window()->isVisible());
}

TEST_F(ShellTest, ClosingDuringAMeasurementAsksAndCancelsIt) {
    launch();
    MacChannel* left = engine().currentOutputDevice()->channels()[0].get();
    MacChannel* microphone = engine().currentInputDevice()->channels()[0].get();
    // The channel needs a measurement entry before a recording can start for it.
    left->addMeasurement();
    engine().testInputWithOutputChannel(left, microphone);
    engine().startMeasurementForOutputChannel(left, microphone);
    ASSERT_TRUE(roomfit::test::RunEventsUntil([&] { return engine().isMeasurementTimerRunning(); }));

    // Keep working: the window and the recording stay.
    shell().window()->close();
    settle();
    EXPECT_TRUE(shell().window()->isVisible());
    const auto* question = shell().window()->findChild<QLabel*>("quitQuestionText");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->text().toStdString(), "Roomfit is still measuring, calculating or saving filters. "
                                              "Stop the work and quit, or keep working?");
    ASSERT_TRUE(clickButton("keepWorkingButton"));
    EXPECT_TRUE(engine().isMeasurementTimerRunning());

    // Stop and quit: the recording is cancelled and the application ends.
    QTimer::singleShot(0, [&] {
        shell().window()->close();
        QTimer::singleShot(50, [&] { clickButton("quitButton"); });
    });
    QTimer::singleShot(5000, [] { QApplication::exit(2); }); // a guard only
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_FALSE(engine().isMeasurementTimerRunning());
}

TEST_F(ShellTest, AGarbledSettingsFileIsNoAgreement) {
    const QString path = QSettings("Roomfit", "Roomfit").fileName();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The settings file is overwritten with malformed bytes before launch; the shell must start
    // and treat them as no agreement.
    static const char kGarbage[] = "\x00\xff[licenseAccepted\n=\x01garbage\n[[[\n";
    file.write(kGarbage, sizeof kGarbage - 1);
    file.close();
    launch();
    EXPECT_FALSE(shell().isLicenseAccepted());
    clickTab(1);
    EXPECT_TRUE(isOpen(shell().licenseSheet()));
}

TEST_F(ShellTest, WithoutLanguageFilesTheKeysAreShown) {
    roomfit::test::TempDir empty;
    const QByteArray resources = qgetenv("ROOMFIT_RESOURCES");
    // The resource folder is replaced by an empty one only for launch and restored straight after,
    // so the tests that follow find the real files.
    qputenv("ROOMFIT_RESOURCES", QByteArray::fromStdString(empty.path().string()));
    launch();
    qputenv("ROOMFIT_RESOURCES", resources);
    // Without string tables, the keys themselves are shown as texts.
    EXPECT_EQ(shell().tabView()->tabText(0), "TAB_MEASUREMENTGUIDE");
    EXPECT_EQ(shell().window()->findChild<QLabel*>("welcomeTitle")->text(), "WELCOME_TITLE");
    clickTab(1);
    EXPECT_TRUE(isOpen(shell().licenseSheet()));
}

} // namespace
