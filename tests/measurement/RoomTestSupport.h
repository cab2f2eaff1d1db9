#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CMeasurement;

namespace roomfit::test {

// Impulse responses at 48 kHz of small made-up rooms, with their own
// filters (not the demo room's): each starts 2 ms late and fits well inside
// the 150 ms analysis window.
std::vector<double> FlatLoudspeaker();
std::vector<double> BassResonance();    // +9 dB mode at 63 Hz
std::vector<double> TrebleTilt();       // shelf falling 6 dB above 4 kHz
std::vector<double> StrongReflection(); // a second arrival 1.6 ms later at 0.7

// What the microphone records in 30 s while the sweep period loops in the
// room (the test signal looping): scaled to peak at peakDbfs, plus white noise at noiseDbfs (RMS).
std::vector<float> RecordRoom(const std::vector<double>& room, const std::vector<float>& testSignal,
                              double peakDbfs, double noiseDbfs, uint32_t seed, size_t startOffset);

// Direct-form biquad (b over a, a[0] not yet divided out) run in place.
void RunBiquad(std::vector<double>& x, const double b[3], const double a[3]);

// Puts a float recording into the record as the measurement object does.
void FillRecording(CMeasurement& measurement, std::vector<float> recording);

// The recording with a sine of the given frequency (at 48 kHz) and amplitude added: a hum.
std::vector<float> AddSine(std::vector<float> recording, double frequency, double amplitude);

// Mean power of the bins k (at k * binHz) inside each fraction-of-an-octave
// band around centres, in dB.
std::vector<double> BandLevelsDb(const std::vector<double>& power, double binHz,
                                 const std::vector<double>& centres, double fraction);

// Band centres 1000 * 2^(i * fraction) from lowHz up to highHz.
std::vector<double> BandCentres(double lowHz, double highHz, double fraction);

// Power |X[k]|^2 of bins 0 ... n/2 of a real signal zero-padded to n points
// (n a power of two), by the tests' own FFT.
std::vector<double> TestPowerSpectrum(const std::vector<double>& signal, size_t n);

// Root mean square of the values about their mean.
double RmsAboutMean(const std::vector<double>& values);

} // namespace roomfit::test
