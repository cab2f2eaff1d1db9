// A full redraw of the response graph: updateWithChannels (every curve made
// anew from the measurements and turned into paths) plus one paint of the
// whole view, grid included, for eight channels measured three times each
// with filters and fills shown, at 1x and 2x device pixel ratio; and a paint
// of unchanged data alone. One frame at 60 Hz is 16.7 ms.
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "core/FftwBuffer.h"
#include "measurement/CMeasurement.h"
#include "measurement/DemoRoom.h"
#include "measurement/FftwPlan.h"
#include "ui/graph/ChannelColorPool.h"
#include "ui/graph/CurveRasterItems.h"
#include "ui/graph/FilterView.h"

#include <QApplication>
#include <QImage>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace {

constexpr int kChannels = 8;
constexpr int kMeasurements = 3;

// Power of the demo room's impulse response on an n-point transform, bins 0 to n / 2.
std::vector<double> RoomPower(size_t n) {
    const std::vector<double> room = DemoRoomImpulseResponse();
    FftwBuffer<double> time(n);
    FftwBuffer<fftw_complex> spectrum(n / 2 + 1);
    std::copy_n(room.begin(), std::min(room.size(), n), time.data());
    const FftwPlan plan = FftwPlan::RealToComplex(int(n), time.data(), spectrum.data(), FFTW_ESTIMATE);
    plan.Execute();
    std::vector<double> power(n / 2 + 1);
    double mean = 0.0;
    for (size_t k = 0; k < power.size(); ++k) {
        power[k] = spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1];
        mean += power[k] / double(power.size());
    }
    for (double& p : power)
        p /= mean;
    return power;
}

// Mean of the bins within a twelfth of an octave either side of each bin.
std::vector<double> SixthOctaveMeans(const std::vector<double>& power) {
    std::vector<double> sums(power.size() + 1, 0.0);
    for (size_t k = 0; k < power.size(); ++k)
        sums[k + 1] = sums[k] + power[k];
    std::vector<double> means(power.size());
    const double half = std::pow(2.0, 1.0 / 12.0);
    for (size_t k = 0; k < power.size(); ++k) {
        const size_t low = size_t(double(k) / half);
        const size_t high = std::min(power.size(), size_t(double(k) * half) + 1);
        means[k] = (sums[high] - sums[low]) / double(high - low);
    }
    return means;
}

// As a real room gives them: the demo room's jagged response (its reflections
// make a comb, unsmoothed as the analysis leaves it), each channel and
// measurement a little louder, and as the filter curve the level it
// corrects, smoothed over a sixth of an octave as the filter design does.
std::unique_ptr<CMeasurement> RoomRecord(int channel, int measurement) {
    static const std::vector<double> response = RoomPower(16384); // k * 48000 / 16384 Hz up to 24 kHz
    static const std::vector<double> fine = RoomPower(32768);     // k * 24000 / 16384 Hz
    const double gain = std::pow(10.0, (channel - 4 + 0.3 * measurement) / 10.0);
    auto record = std::make_unique<CMeasurement>();
    record->Init();
    for (size_t k = 0; k < record->mAPFR.size(); ++k)
        record->mAPFR[k] = gain * response[std::min(k, response.size() - 1)];
    static const std::vector<double> smoothed = SixthOctaveMeans(fine);
    for (size_t k = 0; k < record->mMPFGraph.size(); ++k)
        record->mMPFGraph[k] = std::clamp(10.0 * std::log10(gain * smoothed[k] + 1e-12), -12.0, 12.0);
    return record;
}

enum class Mode {
    kUpdateOnly,     // updateWithChannels alone
    kUpdateAndPaint, // updateWithChannels and one paint: a full redraw
    kPaintOnly,      // one paint of unchanged data (an expose, a window moved over it)
};

void FullRedraw(benchmark::State& state) {
    VirtualAudioSystem system;
    VirtualDeviceSpec spec;
    spec.name = "Speakers";
    spec.outputChannelNames = {"Front Left", "Front Right", "Centre",    "Sub",
                               "Side Left",  "Side Right",  "Rear Left", "Rear Right"};
    MacDevice device(system, system.addDevice(spec), 2);
    ChannelColorPool pool;
    std::vector<MacChannel*> channels;
    for (const auto& channel : device.channels()) {
        for (int m = 0; m < kMeasurements; ++m) {
            channel->addMeasurement();
            channel->lastMeasurement()->setCalculatedRecord(RoomRecord(int(channels.size()), m));
        }
        pool.setChannelColor(*channel);
        channels.push_back(channel.get());
    }

    FilterView view;
    view.setShowFilters(true);
    view.setShowFills(true);
    const auto mode = Mode(state.range(0));
    const double scale = double(state.range(1));
    curve_raster::LimitToFourLanes(state.range(2) != 0);
    QImage target(view.size() * scale, QImage::Format_ARGB32_Premultiplied);
    target.setDevicePixelRatio(scale);
    view.updateWithChannels(channels);
    view.render(&target);
    for (auto _ : state) {
        if (mode != Mode::kPaintOnly)
            view.updateWithChannels(channels);
        if (mode != Mode::kUpdateOnly)
            view.render(&target);
        benchmark::DoNotOptimize(target.constBits());
    }
    curve_raster::LimitToFourLanes(false);
    if (view.graphView()->graphs().size() != size_t(kChannels))
        state.SkipWithError("not every channel was drawn");
}
// First argument: what one iteration does; second: the device pixel ratio;
// third: 1 to draw four pixels at a time, as a processor without AVX2 does.
BENCHMARK(FullRedraw)
    ->ArgNames({"mode", "scale", "four"})
    ->ArgsProduct({{int(Mode::kUpdateOnly), int(Mode::kUpdateAndPaint), int(Mode::kPaintOnly)}, {1, 2}, {0}})
    ->Args({int(Mode::kUpdateAndPaint), 1, 1})
    ->Args({int(Mode::kUpdateAndPaint), 2, 1})
    // The picture is drawn on two threads: the time is the wall clock's, and
    // the CPU column counts both.
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("ROOMFIT_RESOURCES", ROOMFIT_SOURCE_DIR "/resources", 0); // the grid image
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
