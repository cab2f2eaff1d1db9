#pragma once

#include "audio/platform/AudioSystem.h"
#include "ui/Application.h"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace roomfit::test {

// roomfit started on the private sound server of scripts/with-sound-server,
// with a settings file of its own; application() is null when the server
// cannot be reached (error() says why).
class SoundServerApplication {
public:
    explicit SoundServerApplication(Application::Options options = {}) {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mSettings.path());
        qunsetenv("ROOMFIT_AUDIO");
        mSystem = AudioSystem::create(&mError);
        if (!mSystem || !mSystem->isConnected())
            return;
        mApplication = std::make_unique<Application>(*mSystem, options);
        mApplication->applicationDidFinishLaunching();
    }

    Application* application() const { return mApplication.get(); }
    AudioSystem& system() const { return *mSystem; }
    const std::string& error() const { return mError; }
    // A folder that lives as long as the application.
    QString filePath(const QString& name) const { return mSettings.filePath(name); }

private:
    QTemporaryDir mSettings;
    std::string mError;
    std::unique_ptr<AudioSystem> mSystem;
    std::unique_ptr<Application> mApplication; // goes before the system
};

} // namespace roomfit::test
