/*
 * Drives the running application through its tabs and sheets and saves a picture of each into one
 * folder, once for every language. run prepares the window, and a generated sample file when the
 * player tab is there. For every language it then pictures each tab, the agreement sheet and an
 * error sheet. After stopping the user sound, it measures two channels through the measurement
 * tab's own controls. Each step pumps the Qt event loop itself, and results are joined with &=, so
 * a failed step does not stop the rest.
 */
#include "ui/ScreenshotTour.h"

#include "core/WavFileIo.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "ui/Application.h"
#include "ui/MainWindowController.h"
#include "ui/language/MultiLanguageSupport.h"
#include "ui/measurement/MeasurementTabController.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QPalette>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <functional>

#include <cmath>
#include <numbers>

namespace {

// Runs the event loop five times with 20 ms pauses, about 100 ms in all, so pending layout,
// language and paint events are handled before a picture is taken.
void Settle() {
    for (int i = 0; i < 5; ++i) {
        QApplication::processEvents();
        QThread::msleep(20);
    }
}

// Renders the widget into a pixmap after settling; the result is false when the file cannot be
// written.
bool Save(QWidget* widget, const QString& path) {
    Settle();
    return widget->grab().save(path);
}

// Polls done, handling events for up to 20 ms and sleeping 10 ms between checks. done is tested
// first, so a condition that already holds returns true at once; false comes only once more than
// timeoutMs has passed.
bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

// languageChanged follows setLanguage so the open widgets take up the new texts before they are
// pictured.
void SetLanguage(Application& application, int language) {
    application.mls().setLanguage(language);
    application.languageChanged();
}

// Measures one channel of the virtual room through the tab's own buttons;
// while it records, pictures may be taken.
bool MeasureChannel(MeasurementTabController& tab, int row, const std::function<bool()>& whileRecording) {
    // Each wait follows one step of the sheet: it opens, the test signal enables the start button,
    // and the progress indicator reaches 3. A timeout in these steps returns false at once.
    tab.rOutputChannelView->selectRow(row);
    tab.measureButtonClicked();
    if (!WaitUntil([&] { return tab.rMeasurementSheet->isVisible(); }, 5000))
        return false;
    tab.rStartTestSignalButton->click();
    if (!WaitUntil([&] { return tab.rStartMeasurementButton->isEnabled(); }, 5000))
        return false;
    tab.rStartMeasurementButton->click();
    // A few seconds into the recording, with the meter moving.
    if (!WaitUntil([&] { return tab.rRecordingProgressIndicator->value() >= 3; }, 60000))
        return false;
    // An empty callback counts as success. The waits for the sheet to close and the measure button
    // to come back still run when the pictures failed, so the next measurement never starts while
    // this one is busy.
    bool saved = !whileRecording || whileRecording();
    saved &= WaitUntil([&] { return !tab.rMeasurementSheet->isVisible(); }, 120000);
    saved &= WaitUntil([&] { return tab.rMeasureButton->isEnabled(); }, 60000);
    return saved;
}

// The measurement sheet while it records, the tab with two measured channels
// and their filters, and the saving sheet, in every language.
bool MeasurementPictures(Application& application, const QString& folder) {
    MainWindowController& shell = application.mainWindowController();
    MeasurementTabController& tab = *shell.measurementTabController();
    // inEveryLanguage saves one widget per language as folder/language-name.png and leaves the
    // last language set.
    shell.tabView()->setCurrentIndex(shell.tabIndex(MainWindowController::kMeasurementTab));
    const auto inEveryLanguage = [&](QWidget* widget, const char* name) {
        bool saved = true;
        for (int language = 0; language < kLanguageCount; ++language) {
            SetLanguage(application, language);
            saved &=
                Save(widget, QStringLiteral("%1/%2-%3.png").arg(folder, LanguageFolderName(language), name));
        }
        return saved;
    };
    bool saved =
        MeasureChannel(tab, 0, [&] { return inEveryLanguage(tab.rMeasurementSheet, "measurement-sheet"); });
    saved &= MeasureChannel(tab, 1, {});
    tab.rShowFilterButton->setChecked(true);
    saved &= inEveryLanguage(shell.window(), "measurement-tab");
    // The saving sheet as the Engine's reports open it, part-way through.
    tab.updateAfterFilterSavingStarted();
    tab.progressSavingFiltersIndicator(0.4f);
    saved &= inEveryLanguage(tab.rSavingFiltersSheet, "saving-sheet");
    tab.updateAfterFilterSavingEnded();
    Settle();
    return saved;
}

QPalette DarkPalette() {
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(45, 45, 48));
    palette.setColor(QPalette::WindowText, QColor(230, 230, 230));
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(50, 50, 54));
    palette.setColor(QPalette::Text, QColor(230, 230, 230));
    palette.setColor(QPalette::Button, QColor(55, 55, 60));
    palette.setColor(QPalette::ButtonText, QColor(230, 230, 230));
    palette.setColor(QPalette::Highlight, QColor(42, 130, 218));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(110, 170, 255));
    palette.setColor(QPalette::ToolTipBase, QColor(55, 55, 60));
    palette.setColor(QPalette::ToolTipText, QColor(230, 230, 230));
    palette.setColor(QPalette::PlaceholderText, QColor(150, 150, 150));
    return palette;
}

// The player tab is pictured playing: a minute of a quiet chord, started
// before the pictures are taken.
void StartSamplePlayback(Application& application, const QTemporaryDir& folder) {
    const QString path = folder.filePath("Sample Music.wav");
    std::vector<float> samples(size_t(60 * 48000));
    // 60 s at 48000 Hz gives 2,880,000 samples. Three sines at 220, 277.2 and 329.6 Hz, scaled by
    // 0.2, sum to at most 0.6, below full scale.
    for (size_t n = 0; n < samples.size(); ++n) {
        const double t = double(n) / 48000.0;
        samples[n] = float(0.2 * (std::sin(2 * std::numbers::pi * 220.0 * t) +
                                  std::sin(2 * std::numbers::pi * 277.2 * t) +
                                  std::sin(2 * std::numbers::pi * 329.6 * t)));
    }
    std::string error;
    // The file is written as 24-bit mono and handed to the Engine only when the write succeeded.
    // It lives in the caller's temporary folder, which is removed when run returns.
    if (WriteMonoWav(path.toStdString(), 48000, samples, WavSampleFormat::Int24, error))
        application.engine()->setUserFilePath(path.toStdString());
}

} // namespace

QString ScreenshotTour::requestedFolder() {
    return qEnvironmentVariable("ROOMFIT_SCREENSHOTS");
}

bool ScreenshotTour::run(Application& application, const QString& folder) {
    // mkpath also creates missing parent folders; without the folder nothing is pictured.
    if (!QDir().mkpath(folder))
        return false;
    // The Fusion style and dark palette are set only when the variable is exactly "dark".
    if (qEnvironmentVariable("ROOMFIT_SCREENSHOTS_PALETTE") == QLatin1String("dark")) {
        QApplication::setStyle(QStyleFactory::create("Fusion"));
        QApplication::setPalette(DarkPalette());
    }
    MainWindowController& shell = application.mainWindowController();
    QMainWindow* window = shell.window();
    // The window is shrunk to its minimum size so the pictures show the smallest layout.
    window->resize(window->minimumSize());
    shell.setLicenseAccepted(true); // the pictures show the tabs, not the question
    QTemporaryDir samples;
    if (shell.hasPlayer() && samples.isValid())
        StartSamplePlayback(application, samples);
    bool saved = true;
    for (int language = 0; language < kLanguageCount; ++language) {
        application.mls().setLanguage(language);
        application.languageChanged();
        const QString name = LanguageFolderName(language);
        // Pictures are named by tab position, so with no player tab the about tab's picture takes
        // the player tab's number.
        for (int tab = 0; tab < shell.tabView()->count(); ++tab) {
            shell.tabView()->setCurrentIndex(tab);
            saved &= Save(window, QStringLiteral("%1/%2-tab%3.png").arg(folder, name).arg(tab));
        }
        // Each sheet is closed and the events settled before the next is opened, so no sheet is
        // still open when the next one is asked for.
        shell.showLicenseDialog();
        saved &= Save(shell.licenseSheet(), QStringLiteral("%1/%2-agreement.png").arg(folder, name));
        shell.licenseSheet()->reject();
        Settle();
        shell.setLicenseAccepted(true); // declining withdrew it
        // The error sheet shows a real message, looked up by key in the language just set.
        shell.showErrorSheet(
            application.mls().getStringForKey(QStringLiteral("MEASUREMENT_TOO_NOISY_DIALOG")));
        Settle();
        saved &= Save(shell.errorSheet(), QStringLiteral("%1/%2-error.png").arg(folder, name));
        shell.errorSheet()->accept();
        Settle();
    }
    // The microphone of the virtual room would hear the music as noise.
    application.engine()->stopUserSound();
    // Settling gives the stop time to take effect before the first measurement starts.
    Settle();
    // The measurement pictures come after every language loop, and their result is joined with the
    // rest.
    saved &= MeasurementPictures(application, folder);
    return saved;
}
