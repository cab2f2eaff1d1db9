// roomfit: the desktop application.
#include "audio/platform/AudioSystem.h"
#include "ui/Application.h"
#include "ui/ScreenshotTour.h"

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Printed by main before Qt starts, so it needs neither a display nor Qt's own options.
constexpr const char* kUsage =
    "Usage: roomfit [--player] [Qt options]\n"
    "Measures loudspeakers in their room and designs correction filters.\n"
    "\n"
    "  --player     show the player tab (also: hold Ctrl+Alt+Shift while roomfit\n"
    "               starts, or set showPlayer=true in ~/.config/Roomfit/Roomfit.conf)\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Environment:\n"
    "  ROOMFIT_AUDIO=pulse|virtual   the audio system: the sound server (PulseAudio or\n"
    "                                PipeWire, the default) or the built-in virtual room\n"
    "  ROOMFIT_RESOURCES=DIR         where the reference signals and texts are\n"
    "\n"
    "roomfit-cli runs the same measurements without a display.\n";

// The offscreen and minimal platforms have no screen, so a message box would be seen by no one;
// main then reports on stderr alone.
bool IsRealDisplay() {
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char** argv) {
    // Answered before any QApplication: no display is needed for them.
    bool showPlayer = false;
    // Scanned before QApplication exists, so --help and --version work without a display; --player
    // is only noted here and every other argument is left for QApplication.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("roomfit %s\n", ROOMFIT_VERSION);
            return 0;
        }
        if (std::strcmp(argv[i], "--player") == 0)
            showPlayer = true;
    }

    QApplication application(argc, argv);
    // The organisation and application names must be set before the QSettings() below, which takes
    // its file location from them.
    QApplication::setOrganizationName("Roomfit");
    QApplication::setApplicationName("Roomfit");
    QApplication::setApplicationVersion(ROOMFIT_VERSION);
    QApplication::setDesktopFileName("org.roomfit.Roomfit");

    std::string error;
    // create may return null with a reason in error, or a system that is not connected; both end
    // the program with status 1 before any window opens.
    std::unique_ptr<AudioSystem> audioSystem = AudioSystem::create(&error);
    if (audioSystem && !audioSystem->isConnected())
        error = std::string("cannot reach the sound server (") + audioSystem->backendName() +
                "): " + audioSystem->connectionError();
    if (!audioSystem || !audioSystem->isConnected()) {
        const std::string line = "roomfit: " + error +
                                 ". Start PulseAudio or PipeWire, or try the program on its virtual room "
                                 "with ROOMFIT_AUDIO=virtual roomfit";
        std::fprintf(stderr, "%s\n", line.c_str());
        if (IsRealDisplay())
            QMessageBox::critical(nullptr, "Roomfit", QString::fromStdString(line));
        return 1;
    }

    Application::Options options;
    // The stored setting is compared as text, so only the exact value true turns the player on.
    options.showPlayer = showPlayer || QSettings().value("showPlayer").toString() == QLatin1String("true");
    Application roomfit(*audioSystem, options);
    // A zero-delay timer fires once the event loop is running, inside exec; roomfit lives until
    // main returns, after exec, so the captured reference outlives every run of the lambda.
    QTimer::singleShot(0, [&roomfit] {
        roomfit.applicationDidFinishLaunching();
        // Only for scripts/screenshots; nothing happens without the variable.
        if (const QString folder = ScreenshotTour::requestedFolder(); !folder.isEmpty())
            QApplication::exit(ScreenshotTour::run(roomfit, folder) ? 0 : 1);
    });
    // With a screenshot tour, exec returns the status passed to QApplication::exit: 0 when the
    // tour succeeded, 1 when not.
    const int status = QApplication::exec();
    return status;
}
