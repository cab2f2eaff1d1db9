#pragma once

#include <QTranslator>
#include <QUrl>

#include <functional>
#include <memory>

class AudioSystem;
class Engine;
class MainWindowController;
class MultiLanguageSupport;

// The desktop application: the Engine, the main window and the texts, made
// together and started in that order once the event loop runs.
class Application {
public:
    struct Options {
        bool showPlayer = false; // roomfit --player or the setting "showPlayer"
    };

    // The audio system must be connected and outlive the application.
    Application(AudioSystem& audioSystem, Options options);
    ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    void applicationDidFinishLaunching();
    void languageChanged();

    Engine* engine() const { return rEngine.get(); }
    MainWindowController& mainWindowController() const { return *rMainWindowController; }
    MultiLanguageSupport& mls() const { return *rMLS; }

    // Opens a file or web page with the desktop's default application; tests replace it.
    void openUrl(const QUrl& url) const;
    void setUrlOpener(std::function<void(const QUrl&)> opener) { mUrlOpener = std::move(opener); }

private:
    // Qt's own buttons and dialogs in the current language, when its catalogue is installed.
    void loadQtTranslations();

    std::unique_ptr<MultiLanguageSupport> rMLS;
    std::unique_ptr<MainWindowController> rMainWindowController;
    std::unique_ptr<Engine> rEngine; // goes first: it reports to the window
    std::function<void(const QUrl&)> mUrlOpener;
    std::unique_ptr<QTranslator> mQtTranslator;
};
