#pragma once

#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "ui/Application.h"
#include "ui/MainWindowController.h"

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class QDialog;
class QTabBar;

namespace roomfit::test {

// The application on virtual devices with a settings file of its own:
// outputs "Speakers" (48 kHz, stereo), "Headphones" (44.1 kHz), "HDMI";
// input "Mic". The language is English unless the settings say otherwise.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts (or restarts, with the same settings) the application.
    void launch(Application::Options options = {});
    MainWindowController& shell() { return mApplication->mainWindowController(); }
    Application& application() { return *mApplication; }
    Engine& engine() { return *mApplication->engine(); }
    QTabBar* tabBar();
    // What a click on the tab does.
    void clickTab(int index);
    int currentTab();
    // A button of the window or its sheets by object name; false when not found.
    bool clickButton(const QString& objectName);
    bool isOpen(QDialog* sheet) const;
    // Lets queued work (the next sheet) run.
    void settle();

    VirtualAudioSystem system;
    AudioDeviceID speakers = 0;
    AudioDeviceID headphones = 0;
    AudioDeviceID hdmi = 0;
    AudioDeviceID mic = 0;

private:
    QTemporaryDir mSettingsDir;
    std::unique_ptr<Application> mApplication;
};

} // namespace roomfit::test
