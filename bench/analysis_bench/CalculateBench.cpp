// The whole analysis of one measurement: CMeasurement::Calculate on a
// 30-second recording of the demo room, with the shipped reference signals.
#include "control/FilterManager.h"
#include "core/ResourceFolder.h"
#include "core/SampleConversions.h"
#include "core/WavFileIo.h"
#include "measurement/CMeasurement.h"
#include "measurement/DemoRoom.h"
#include "measurement/RoomSimulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace {

void BM_Calculate(benchmark::State& state) {
    setenv("ROOMFIT_RESOURCES", ROOMFIT_SOURCE_DIR "/resources", 0);
    WavChannel sweep;
    std::string error;
    if (!ReadWavChannel(ResourceFolder() + "/ts.wav", 0, SIZE_MAX, sweep, error))
        throw std::runtime_error(error);
    RoomSimulator room(DemoRoomImpulseResponse());
    // Peaking at -6 dBFS, as a well-set level does: one loop holds every peak.
    float peak = 0.0f;
    for (float v : room.RecordLoop(sweep.samples, 0, sweep.samples.size()))
        peak = std::max(peak, std::abs(v));
    room.SetGain(0.5 / peak);
    room.SetNoise(-70.0, 1);
    std::vector<float> recording = room.RecordLoop(sweep.samples, 12345, 30 * 48000);

    CMeasurement measurement;
    ArrFloat32_To_Int24(recording.data(), measurement.GetBuffer(30, 48000, 3), recording.size());
    const RawAudioFileStruct inverse = FilterManager::tsi();
    const RawAudioFileStruct window = FilterManager::timeWindow();
    for (auto _ : state) {
        measurement.Calculate(inverse.mData.data(), inverse.mData.size(), window.mData.data(),
                              window.mData.size());
        benchmark::DoNotOptimize(measurement.mMPF48.data());
    }
}
BENCHMARK(BM_Calculate)->Unit(benchmark::kMillisecond);

} // namespace
