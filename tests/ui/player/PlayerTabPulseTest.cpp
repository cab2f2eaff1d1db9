// The player tab's balance on a private sound server: roomfit plays a tone
// file to the null sink "Speakers", heard through its monitor.
#include "audio/MacDevice.h"
#include "audio/platform/AudioSystem.h"
#include "engine/Engine.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/ui/shell/SoundServerApplication.h"
#include "ui/Application.h"
#include "ui/MainWindowController.h"
#include "ui/player/PlayerTabController.h"

#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using roomfit::test::RunEventsUntil;
using roomfit::test::TypicalToneAmplitude;

// Searches the list in order and returns the first device whose uid matches, or nullptr when none
// does; the assertion below turns a missing sink or monitor into a clear failure.
MacDevice* Named(const MacDeviceList& devices, const std::string& uid) {
    for (const auto& device : devices)
        if (device->uid() == uid)
            return device.get();
    return nullptr;
}

TEST(PlayerTabPulse, BalanceFullLeftSilencesTheRightOutputAndTheCentreKeepsBoth) {
    roomfit::test::SoundServerApplication roomfit({.showPlayer = true});
    ASSERT_NE(roomfit.application(), nullptr) << roomfit.error();
    Application& application = *roomfit.application();
    AudioSystem* system = &roomfit.system();
    Engine& engine = *application.engine();
    PlayerTabController& tab = *application.mainWindowController().playerTabController();
    MacDevice* speakers = Named(engine.outputDevices(), "Speakers");
    MacDevice* monitor = Named(engine.inputDevices(), "Speakers.monitor");
    ASSERT_TRUE(speakers && monitor) << "a fresh server is needed";
    // Playback must go to the null sink, because its monitor is the only place the test listens.
    engine.outputDeviceSelectionDidChange(speakers);
    // Left 1000 Hz at 0.5, right 1500 Hz at 0.25.
    const std::string tone =
        roomfit::test::MakeToneFile(roomfit.filePath("tone.wav").toStdString(), 48000, 2, 30.0);

    // One balance setting, from -100 (full left) through 0 to 100 (full right), with the tone
    // amplitude expected on each side.
    struct Case {
        int balance;
        double left, right; // expected amplitudes
    };
    // The flat filter passes the tone unchanged; the sink stores 16-bit samples.
    for (const Case c : {Case{-100, 0.5, 0.0}, Case{0, 0.5, 0.25}, Case{100, 0.0, 0.25}}) {
        tab.rBalanceSlider->setValue(c.balance);
        // A new recorder for each case, so frames() and the channels hold only this case's
        // capture.
        roomfit::test::MonitorRecorder recorder(*system, monitor->deviceID(), 8.0);
        ASSERT_TRUE(recorder.start());
        engine.setUserFilePath(tone);
        ASSERT_TRUE(RunEventsUntil([&] { return tab.rPlayButton->isChecked(); }));
        // Waits for three seconds of capture, for example 144000 frames at 48 kHz, allowing up to
        // ten seconds.
        ASSERT_TRUE(
            RunEventsUntil([&] { return recorder.frames() >= size_t(3.0 * recorder.sampleRate()); }, 10000));
        engine.stopUserSound();
        ASSERT_TRUE(RunEventsUntil([&] { return !tab.rPlayButton->isChecked(); }, 5000));
        recorder.stop();
        const double rate = recorder.sampleRate();
        // The last second recorded: the file has been playing for a while.
        const size_t from = recorder.frames() - size_t(rate);
        const auto leftSide = recorder.channel(0, from, size_t(rate));
        const auto rightSide = recorder.channel(1, from, size_t(rate));
        EXPECT_NEAR(TypicalToneAmplitude(leftSide, 1000.0, rate), c.left, 0.01) << c.balance;
        EXPECT_NEAR(TypicalToneAmplitude(rightSide, 1500.0, rate), c.right, 0.01) << c.balance;
        // Silence is silence, not a quieter tone.
        const auto peak = [](const std::vector<float>& samples) {
            float most = 0.0f;
            for (float sample : samples)
                most = std::max(most, std::abs(sample));
            return most;
        };
        // Only a side expected to be muted is checked. 1e-4 is about three steps of a 16-bit
        // sample (1/32768 ≈ 3.05e-5).
        if (c.right == 0.0) {
            EXPECT_LT(peak(rightSide), 1e-4f) << c.balance;
        }
        if (c.left == 0.0) {
            EXPECT_LT(peak(leftSide), 1e-4f) << c.balance;
        }
    }
}

} // namespace
