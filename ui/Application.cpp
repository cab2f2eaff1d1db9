#include "ui/Application.h"

#include "engine/Engine.h"
#include "ui/MainWindowController.h"
#include "ui/language/MultiLanguageSupport.h"

#include <QDesktopServices>

Application::Application(AudioSystem& audioSystem, Options options)
    : rMLS(std::make_unique<MultiLanguageSupport>()) {
    rMLS->determineAndSetSystemLanguage();
    rMLS->loadLanguageFilesForCurrentLanguage();
    rMainWindowController = std::make_unique<MainWindowController>(*this, options.showPlayer);
    rEngine = std::make_unique<Engine>(rMainWindowController.get(), rMLS.get(), audioSystem);
}

Application::~Application() {
    rMainWindowController->detachEngine();
    rEngine.reset();
    rMainWindowController.reset();
}

void Application::applicationDidFinishLaunching() {
    rEngine->setupAfterLaunch();
    rMainWindowController->createWindow();
    rMainWindowController->setupAfterLaunch();
}

void Application::languageChanged() {
    rMLS->loadLanguageFilesForCurrentLanguage();
    rMainWindowController->setGUIValues();
}

void Application::openUrl(const QUrl& url) const {
    if (mUrlOpener)
        mUrlOpener(url);
    else
        QDesktopServices::openUrl(url);
}
