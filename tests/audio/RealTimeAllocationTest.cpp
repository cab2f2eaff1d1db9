#include "audio/MacDevice.h"
#include "audio/Recorder.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "tests/audio/AudioTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>

// Counts the allocations made on a thread while it is marked as real-time.
namespace {
thread_local bool gRealTimeScope = false;
std::atomic<int> gRealTimeAllocations{0};
} // namespace

void* operator new(std::size_t size) {
    if (gRealTimeScope)
        ++gRealTimeAllocations;
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

namespace {

TEST(RealTime, RecorderBlockHandlingDoesNotAllocate) {
    VirtualAudioSystem system;
    VirtualDeviceSpec spec;
    spec.name = "Mics";
    spec.inputChannelNames = {"A", "B"};
    MacDevice device(system, system.addDevice(spec), 1);
    roomfit::test::EngineStandIn engine;
    Recorder recorder(&engine);

    std::vector<float> left(512, 0.25f), right(512, -0.5f);
    const float* channels[] = {left.data(), right.data()};
    for (bool testing : {true, false}) {
        recorder.recordWithInputChannel(device.channels()[1].get(), nullptr, testing);
        gRealTimeScope = true;
        for (int block = 0; block < 200; ++block)
            recorder.storeChunk(channels, 2, 512);
        gRealTimeScope = false;
        recorder.stop();
    }
    EXPECT_EQ(gRealTimeAllocations.load(), 0);
}

} // namespace
