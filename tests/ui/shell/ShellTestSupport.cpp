/*
 * A gtest fixture that drives the real application window in-process on a virtual audio system.
 * SetUp sends user settings to a per-test temporary folder and registers three virtual outputs and
 * one input. launch() then builds and starts the application on that system. The click helpers act
 * on the window's widgets, then run the event loop briefly so queued work such as the next sheet
 * takes effect.
 */
#include "tests/ui/shell/ShellTestSupport.h"

#include "tests/audio/AudioTestSupport.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialog>
#include <QMainWindow>
#include <QSettings>
#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace roomfit::test {

void ShellTest::SetUp() {
    ASSERT_TRUE(mSettingsDir.isValid());
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, mSettingsDir.path());
    // Written before any launch, so the first start already reads English.
    QSettings("Roomfit", "Roomfit").setValue("AppleLanguages", QStringList{"en"});
    VirtualDeviceSpec spec;
    spec.name = "Speakers";
    spec.outputChannelNames = {"Left", "Right"};
    speakers = system.addDevice(spec);
    spec.name = "Headphones";
    // The spec is reused, so Headphones and HDMI keep the stereo channel names; only the name and
    // rate change.
    spec.sampleRate = 44100.0;
    headphones = system.addDevice(spec);
    spec.name = "HDMI";
    spec.sampleRate = 48000.0;
    hdmi = system.addDevice(spec);
    VirtualDeviceSpec micSpec;
    micSpec.name = "Mic";
    micSpec.inputChannelNames = {"Microphone"};
    mic = system.addDevice(micSpec);
}

void ShellTest::TearDown() {
    mApplication.reset();
}

void ShellTest::launch(Application::Options options) {
    // The old application is destroyed before the new one is built, so two never exist at once.
    mApplication.reset();
    mApplication = std::make_unique<Application>(system, options);
    // URL opening is swallowed, so a test never starts a browser.
    mApplication->setUrlOpener([](const QUrl&) {});
    mApplication->applicationDidFinishLaunching();
    settle();
}

QTabBar* ShellTest::tabBar() {
    return shell().tabView()->tabBar();
}

void ShellTest::clickTab(int index) {
    tabBar()->setCurrentIndex(index);
    settle();
}

int ShellTest::currentTab() {
    return shell().tabView()->currentIndex();
}

bool ShellTest::clickButton(const QString& objectName) {
    auto* button = shell().window()->findChild<QAbstractButton*>(objectName);
    // A hidden button counts as not found, so a button on a closed sheet cannot be clicked.
    if (!button || !button->isVisible())
        return false;
    button->click();
    settle();
    return true;
}

bool ShellTest::isOpen(QDialog* sheet) const {
    return sheet && sheet->isVisible();
}

void ShellTest::settle() {
    // Processes events for 20 ms, long enough for queued work to run.
    RunEventsFor(20);
}

} // namespace roomfit::test
