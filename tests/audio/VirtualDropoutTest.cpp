// What the virtual devices count as dropouts: a clock that stalls for longer
// than a stream's buffer, and capture blocks lost through the test hook.
#include "audio/platform/virtual/VirtualAudioSystem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Capture {
    std::atomic<uint64_t> blocks{0};
    std::atomic<int> stallMs{0}; // the next block stalls the clock this long, once
};

void CaptureBlock(void* context, const float* const*, uint32_t, uint32_t) {
    auto* capture = static_cast<Capture*>(context);
    if (const int ms = capture->stallMs.exchange(0); ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    capture->blocks.fetch_add(1);
}

bool WaitForBlocks(const Capture& capture, uint64_t blocks) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (capture.blocks.load() < blocks) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

class VirtualDropoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        VirtualDeviceSpec spec;
        spec.name = "Mic";
        spec.inputChannelNames = {"Microphone"};
        mic = system.addDevice(spec);
    }

    VirtualAudioSystem system;
    AudioDeviceID mic = 0;
};

TEST_F(VirtualDropoutTest, StallLongerThanTheStreamsBufferIsOneDropout) {
    const struct {
        int stallMs;
        double bufferSeconds;
        uint64_t dropouts;
    } cases[] = {
        {0, kMeasurementBufferSeconds, 0},
        {100, kMeasurementBufferSeconds, 0}, // the buffer covers it
        {700, kMeasurementBufferSeconds, 1},
        {200, kListeningBufferSeconds, 1},
    };
    for (const auto& c : cases) {
        Capture capture;
        auto stream = system.openCaptureStream(mic, CaptureBlock, nullptr, &capture);
        ASSERT_TRUE(stream);
        stream->setBufferSeconds(c.bufferSeconds);
        ASSERT_TRUE(stream->start());
        ASSERT_TRUE(WaitForBlocks(capture, 4));
        const double skippedBefore = system.skippedSeconds();
        capture.stallMs.store(c.stallMs);
        ASSERT_TRUE(WaitForBlocks(capture, capture.blocks.load() + 8));
        stream->stop();
        EXPECT_EQ(stream->dropouts(), c.dropouts) << c.stallMs << " ms against " << c.bufferSeconds << " s";
        const double skipped = system.skippedSeconds() - skippedBefore;
        EXPECT_GE(skipped, 0.9 * c.stallMs / 1000.0) << c.stallMs << " ms";
    }
}

TEST_F(VirtualDropoutTest, HookLosesEveryNthCaptureBlockAndCountsIt) {
    system.setSpeed(8.0);
    system.setCaptureDropInterval(5);
    Capture capture;
    auto stream = system.openCaptureStream(mic, CaptureBlock, nullptr, &capture);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(WaitForBlocks(capture, 40));
    stream->stop();
    // Of every five blocks four arrive and one is a dropout.
    EXPECT_NEAR(double(stream->dropouts()), double(capture.blocks.load()) / 4.0, 1.0);

    // A new start counts afresh; without the hook nothing is lost.
    system.setCaptureDropInterval(0);
    ASSERT_TRUE(stream->start());
    ASSERT_TRUE(WaitForBlocks(capture, capture.blocks.load() + 40));
    stream->stop();
    EXPECT_EQ(stream->dropouts(), 0u);
}

} // namespace
