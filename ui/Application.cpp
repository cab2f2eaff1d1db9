/*
 * Builds the language support, then the main window controller, then the Engine that reports to
 * it, and tears the Engine down before the controller. Qt's own catalogue for the current language
 * is installed at construction and swapped on every language change, after the program's own texts
 * are reloaded.
 */
#include "ui/Application.h"

#include "audio/platform/AudioSystem.h"
#include "engine/Engine.h"
#include "ui/MainWindowController.h"
#include "ui/language/MultiLanguageSupport.h"

#include "language/Languages.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QLibraryInfo>

Application::Application(AudioSystem& audioSystem, Options options)
    : rMLS(std::make_unique<MultiLanguageSupport>()) {
    rMLS->determineAndSetSystemLanguage();
    rMLS->loadLanguageFilesForCurrentLanguage();
    loadQtTranslations();
    rMainWindowController = std::make_unique<MainWindowController>(*this, options.showPlayer);
    // The Engine gets the controller's pointer, so the controller must exist first; the window
    // itself is made later, in applicationDidFinishLaunching.
    rEngine = std::make_unique<Engine>(rMainWindowController.get(), rMLS.get(), audioSystem);
    // 30 s of device time: the virtual room may run faster than real time.
    if (audioSystem.speed() > 0.0)
        rEngine->setRecordingTimerSeconds(Engine::kRecordingSeconds / audioSystem.speed());
}

Application::~Application() {
    rMainWindowController->detachEngine();
    // Reset explicitly, Engine before controller, because the Engine holds a pointer to the
    // controller.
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
    loadQtTranslations();
    rMainWindowController->setGUIValues();
}

void Application::openUrl(const QUrl& url) const {
    if (mUrlOpener)
        mUrlOpener(url);
    else
        QDesktopServices::openUrl(url);
}

void Application::loadQtTranslations() {
    if (mQtTranslator) {
        QCoreApplication::removeTranslator(mQtTranslator.get());
        mQtTranslator.reset();
    }
    // Qt's catalogues by language; our Chinese texts are simplified.
    static const char* const kCatalogues[kLanguageCount] = {nullptr, "qtbase_ru", "qtbase_ja", "qtbase_zh_CN",
                                                            "qtbase_lv"};
    const int language = rMLS->currentLanguage();
    // Index 0 has no catalogue, so it and any out-of-range language end with no Qt translator at
    // all, the previous one having been removed above.
    if (language <= 0 || language >= kLanguageCount)
        return;
    auto translator = std::make_unique<QTranslator>();
    if (translator->load(QString::fromLatin1(kCatalogues[language]),
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        mQtTranslator = std::move(translator);
}
