/*
 * Builds test rooms and recordings. Each room is a 100 ms impulse response at 48 kHz with a unit
 * impulse 2 ms in, optionally shaped by RunBiquad or given an echo. RecordRoom turns a room and a
 * looping test signal into 30 s of scaled, noisy recording through RoomSimulator. The other
 * helpers load a recording into a CMeasurement and measure spectra and band levels for the checks.
 */
#include "tests/measurement/RoomTestSupport.h"

#include "measurement/CMeasurement.h"
#include "measurement/RecordingConversion.h"
#include "measurement/RoomSimulator.h"
#include "tests/measurement/RadixTwoFft.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>

namespace roomfit::test {
namespace {

constexpr double kRate = 48000.0;
constexpr size_t kRoomLength = 4800; // 100 ms
constexpr size_t kDelay = 96;        // 2 ms

std::vector<double> DelayedImpulse() {
    std::vector<double> room(kRoomLength, 0.0);
    room[kDelay] = 1.0;
    return room;
}

} // namespace

// Direct form I: x1 and x2 hold the last two inputs and y1 and y2 the last two outputs, all
// starting at zero; each sample is overwritten by its output only after its input is saved.
void RunBiquad(std::vector<double>& x, const double b[3], const double a[3]) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (double& v : x) {
        const double y = (b[0] * v + b[1] * x1 + b[2] * x2 - a[1] * y1 - a[2] * y2) / a[0];
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

std::vector<double> FlatLoudspeaker() {
    return DelayedImpulse();
}

std::vector<double> BassResonance() {
    std::vector<double> room = DelayedImpulse();
    // 10^(9 / 40) is the square root of the 9 dB gain, which gives a 9 dB peak at 63 Hz; alpha
    // uses a Q of 4.
    const double gain = std::pow(10.0, 9.0 / 40), w = 2 * std::numbers::pi * 63.0 / kRate;
    const double alpha = std::sin(w) / (2 * 4.0), c = std::cos(w);
    const double b[3] = {1 + alpha * gain, -2 * c, 1 - alpha * gain};
    const double a[3] = {1 + alpha / gain, -2 * c, 1 - alpha / gain};
    RunBiquad(room, b, a);
    return room;
}

std::vector<double> TrebleTilt() {
    // First-order shelf through the bilinear transform: 0 dB at DC, -6 dB at
    // high frequencies, the corner near 4 kHz.
    std::vector<double> room = DelayedImpulse();
    const double g = std::pow(10.0, -6.0 / 20), k = std::tan(std::numbers::pi * 4000.0 / kRate);
    // At DC (z = 1) both sums are 2k, so the gain is 1; at the Nyquist frequency (z = -1) the
    // numerator gives 2g and the denominator 2, so the gain is g, or -6 dB.
    const double b[3] = {g + k, k - g, 0.0};
    const double a[3] = {1 + k, k - 1, 0.0};
    RunBiquad(room, b, a);
    return room;
}

std::vector<double> StrongReflection() {
    std::vector<double> room = DelayedImpulse();
    // 77 samples at 48 kHz is 1.6 ms after the direct sound.
    room[kDelay + 77] += 0.7;
    return room;
}

std::vector<float> RecordRoom(const std::vector<double>& room, const std::vector<float>& testSignal,
                              double peakDbfs, double noiseDbfs, uint32_t seed, size_t startOffset) {
    constexpr size_t samples = 30 * 48000;
    RoomSimulator simulator(room);
    // One noiseless period finds the peak; the gain then brings that peak to 10^(peakDbfs / 20),
    // about 0.5 at -6 dBFS, before noise is added for the full 30 s.
    const std::vector<float> clean = simulator.RecordLoop(testSignal, startOffset, testSignal.size());
    float peak = 0.0f;
    for (float v : clean)
        peak = std::max(peak, std::abs(v));
    simulator.SetGain(std::pow(10.0, peakDbfs / 20) / peak);
    simulator.SetNoise(noiseDbfs, seed);
    return simulator.RecordLoop(testSignal, startOffset, samples);
}

void FillRecording(CMeasurement& measurement, std::vector<float> recording) {
    uint8_t* buffer = measurement.GetBuffer(30, 48000, 3);
    ConvertRecordingToInt24(recording, buffer, measurement.mNumSamples);
}

std::vector<float> AddSine(std::vector<float> recording, double frequency, double amplitude) {
    for (size_t n = 0; n < recording.size(); ++n)
        recording[n] += float(amplitude * std::sin(2 * std::numbers::pi * frequency * double(n) / 48000.0));
    return recording;
}

std::vector<double> BandLevelsDb(const std::vector<double>& power, double binHz,
                                 const std::vector<double>& centres, double fraction) {
    std::vector<double> levels;
    for (double centre : centres) {
        const double low = centre * std::pow(2.0, -fraction / 2), high = centre * std::pow(2.0, fraction / 2);
        double sum = 0.0;
        size_t count = 0;
        // Bins run from ceil(low / binHz) up to high; a third of an octave around 1000 Hz spans
        // 891 to 1122 Hz. A band that holds no bin gives NaN.
        for (size_t k = size_t(std::ceil(low / binHz)); k < power.size() && double(k) * binHz <= high; ++k) {
            sum += power[k];
            ++count;
        }
        levels.push_back(count == 0 ? NAN : 10.0 * std::log10(sum / double(count)));
    }
    return levels;
}

std::vector<double> BandCentres(double lowHz, double highHz, double fraction) {
    std::vector<double> centres;
    // Only centres 1000 * 2^(i * fraction) with i from -60 to 60 are tried, and those within lowHz
    // to highHz are kept.
    for (int i = -60; i <= 60; ++i) {
        const double centre = 1000.0 * std::pow(2.0, i * fraction);
        if (centre >= lowHz && centre <= highHz)
            centres.push_back(centre);
    }
    return centres;
}

std::vector<double> TestPowerSpectrum(const std::vector<double>& signal, size_t n) {
    std::vector<std::complex<double>> bins(n);
    // Samples past n are dropped, and the remaining points are zero padding.
    for (size_t i = 0; i < signal.size() && i < n; ++i)
        bins[i] = signal[i];
    RadixTwoFft(bins, false);
    std::vector<double> power(n / 2 + 1);
    for (size_t k = 0; k <= n / 2; ++k)
        power[k] = std::norm(bins[k]);
    return power;
}

double RmsAboutMean(const std::vector<double>& values) {
    double mean = 0.0;
    for (double v : values)
        mean += v;
    mean /= double(values.size());
    double sum = 0.0;
    for (double v : values)
        sum += (v - mean) * (v - mean);
    return std::sqrt(sum / double(values.size()));
}

} // namespace roomfit::test
