// The deconvolution of a 30-second recording, the bare transforms it cannot
// avoid, and the whole filter design. Compare the first two for the overhead
// of everything around the transforms.
#include "core/FftwBuffer.h"
#include "measurement/Deconvolution.h"
#include "measurement/FftwPlan.h"
#include "measurement/FilterDesign.h"
#include "measurement/LogResponse.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr size_t kRecordingLength = 2880000; // 30 s at 96 kHz
constexpr size_t kInverseLength = 32768;

std::vector<double> RandomSamples(size_t count, unsigned seed) {
    std::mt19937 generator(seed);
    std::uniform_int_distribution<int> uniform(-8388608, 8388607);
    std::vector<double> samples(count);
    for (double& s : samples)
        s = uniform(generator);
    return samples;
}

// A 48 kHz recording upsampled by zero insertion.
std::vector<double> UpsampledRecording() {
    std::vector<double> recording = RandomSamples(kRecordingLength, 1);
    for (size_t i = 1; i < recording.size(); i += 2)
        recording[i] = 0.0;
    return recording;
}

void BM_DeconvolveRecording(benchmark::State& state) {
    const std::vector<double> recording = UpsampledRecording();
    const std::vector<double> inverse = RandomSamples(kInverseLength, 2);
    for (auto _ : state) {
        int32_t status = 0;
        std::vector<double> d =
            DeconvolveRecording(inverse.data(), inverse.size(), recording.data(), recording.size(), status);
        benchmark::DoNotOptimize(d.data());
    }
}
BENCHMARK(BM_DeconvolveRecording)->Unit(benchmark::kMillisecond);

// The inverse sweep's transform and one forward and one backward real
// transform of twice the inverse length per block, as many blocks as the
// deconvolution above processes.
void BM_BareDeconvolutionTransforms(benchmark::State& state) {
    const size_t length = 2 * kInverseLength;
    const size_t blocks = (kRecordingLength + 1) / kInverseLength;
    const std::vector<double> noise = RandomSamples(length, 3);
    FftwBuffer<double> time(length);
    FftwBuffer<fftw_complex> spectrum(length / 2 + 1);
    for (auto _ : state) {
        const FftwPlan forward =
            FftwPlan::RealToComplex(static_cast<int>(length), time.data(), spectrum.data(), FFTW_ESTIMATE);
        const FftwPlan backward =
            FftwPlan::ComplexToReal(static_cast<int>(length), spectrum.data(), time.data(), FFTW_ESTIMATE);
        std::copy(noise.begin(), noise.end(), time.begin());
        forward.Execute();
        for (size_t b = 0; b < blocks; ++b) {
            forward.Execute();
            backward.Execute();
            benchmark::DoNotOptimize(time.data());
        }
    }
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_BareDeconvolutionTransforms)->Unit(benchmark::kMillisecond);

// From the normalised response to both gain-set filters and the graph curve.
void BM_FilterDesign(benchmark::State& state) {
    std::vector<double> response(16385);
    for (size_t k = 0; k < response.size(); ++k) {
        const double octaves = std::log2((k + 1) * 2.9296875 / 1000.0);
        response[k] = std::pow(10.0, (-0.15 * octaves + 0.3 * std::sin(3.0 * octaves)) / 10.0 * 10.0);
    }
    for (auto _ : state) {
        int32_t fineLength = 0;
        const std::vector<double> log =
            MakeLogFrequencyResponse(response.data(), 0.251188643150958, 0.1, 10.0, fineLength);
        const std::vector<double> smoothed = SmoothLogResponse(log.size(), log.data(), 6);
        const std::vector<double> m48 = MakeLinearCorrectionMagnitude(smoothed, 4096, fineLength, 48000);
        std::vector<double> f48 = _GetMPFfromAPFR(m48.data(), 4096);
        const std::vector<double> m44 = MakeLinearCorrectionMagnitude(smoothed, 4096, fineLength, 44100);
        std::vector<double> f44 = _GetMPFfromAPFR(m44.data(), 4096);
        const std::vector<double> graph = MakeFilterGraph(f48.data(), f48.size(), 12, 1);
        NormalizeFilterGain(f48.data(), f48.size(), 4096, 0.0);
        NormalizeFilterGain(f44.data(), f44.size(), 4096, 0.0);
        benchmark::DoNotOptimize(graph.data());
        benchmark::DoNotOptimize(f44.data());
    }
}
BENCHMARK(BM_FilterDesign)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
