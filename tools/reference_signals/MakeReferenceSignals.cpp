// Writes the three reference signals into a folder (normally resources/):
//   ts.wav        the periodic test sweep, 48 kHz
//   tsi48.wav     its inverse at the 96 kHz analysis rate
//   050_40Hz.wav  the analysis time window at 96 kHz
// Usage: make_reference_signals <output folder>

#include "tools/reference_signals/InverseSweep.h"
#include "tools/reference_signals/Mono24WavWriter.h"
#include "tools/reference_signals/PeriodicSweep.h"
#include "tools/reference_signals/TimeWindow.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// ts.wav holds whole periods; the player loops the file, so a few seconds do.
constexpr size_t kSweepPeriodsInFile = 16;

// The loader drops a file's first two samples and reads its last two as zero.
// Two leading zeros keep every signal at its designed index.
constexpr size_t kDroppedLeadingSamples = 2;

// The inverse is padded with zeros to 36864 samples (2^12 * 9), so that the
// deconvolution's transforms of twice that length stay fast; zeros after one
// period do not change a convolution with a periodic recording.
constexpr size_t kInverseFileLength = 36864;

std::vector<double> WithLeadingZeros(const std::vector<double>& signal, size_t totalLength) {
    std::vector<double> out(kDroppedLeadingSamples, 0.0);
    out.insert(out.end(), signal.begin(), signal.end());
    out.resize(std::max(out.size(), totalLength), 0.0);
    return out;
}

void Write(const std::filesystem::path& path, double rate, const std::vector<double>& samples) {
    if (!WriteMono24Wav(path.string(), uint32_t(rate), samples))
        throw std::runtime_error("cannot write " + path.string());
    std::printf("%s: %zu samples at %.0f Hz\n", path.string().c_str(), samples.size(), rate);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "Usage: make_reference_signals <output folder>\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = argv[1];
        const std::vector<double> period = MakePeriodicSweep();
        std::vector<double> sweep;
        for (size_t i = 0; i < kSweepPeriodsInFile; ++i)
            sweep.insert(sweep.end(), period.begin(), period.end());
        Write(folder / "ts.wav", kSweepRate, sweep);
        Write(folder / "tsi48.wav", kAnalysisRate,
              WithLeadingZeros(MakeInverseSweep(period), kInverseFileLength));
        Write(folder / "050_40Hz.wav", kAnalysisRate, WithLeadingZeros(MakeTimeWindow(), 0));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_reference_signals: %s\n", e.what());
        return 1;
    }
    return 0;
}
