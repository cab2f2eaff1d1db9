/*
 * Provides fixtures shared by the export tests: a calculated demo-room measurement, the set of
 * files one export should write, a recursive file listing, and a reader for the 24-bit values in a
 * filter file. DemoRoomMeasurement takes the room's impulse response through the tests' own FFT
 * into the record's power response. It then sets the interval and only after that runs
 * CalculateMPF.
 */
#include "tests/filters/ExportFixtures.h"

#include "filters/CCrypto.h"
#include "filters/FirKey.h"
#include "measurement/DemoRoom.h"
#include "tests/measurement/RadixTwoFft.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <complex>

namespace roomfit::test {
namespace {

constexpr size_t kTransform = 16384; // at 48 kHz bin k lies at k * 2.9296875 Hz, the response's spacing
constexpr double kBinHz = 48000.0 / kTransform;

} // namespace

std::unique_ptr<CMeasurement> DemoRoomMeasurement(const char* name) {
    auto measurement = std::make_unique<CMeasurement>();
    measurement->Init();
    const std::vector<double> room = DemoRoomImpulseResponse();
    std::vector<std::complex<double>> spectrum(kTransform);
    // The impulse response is zero-padded, or cut, to 16384 points.
    std::copy_n(room.begin(), std::min(room.size(), kTransform), spectrum.begin());
    RadixTwoFft(spectrum, false);

    std::vector<double>& power = measurement->mAPFR;
    double bandSum = 0.0;
    size_t bandBins = 0;
    for (size_t k = 0; k < power.size(); ++k) {
        // Bins past 8192 (the 24 kHz Nyquist bin) are set to 1.0.
        power[k] = k <= kTransform / 2 ? std::norm(spectrum[k]) : 1.0;
        // At 2.9296875 Hz per bin the 200 Hz to 5 kHz band covers bins 69 to 1706.
        if (k * kBinHz >= 200.0 && k * kBinHz <= 5000.0) {
            bandSum += power[k];
            ++bandBins;
        }
    }
    // Dividing by the band's mean power makes that mean 1. Only bins up to Nyquist are rescaled;
    // the ones above stay at 1.0.
    for (size_t k = 0; k <= kTransform / 2; ++k)
        power[k] /= bandSum / double(bandBins);
    measurement->mIntervalStart = 7; // 20.5 Hz
    measurement->mIntervalEnd = kTransform / 2;
    // Needs the interval fields set first, since the design runs over that interval.
    measurement->CalculateMPF();
    measurement->SetMsrName(name);
    return measurement;
}

std::set<std::string> FilesBelow(const std::filesystem::path& root) {
    std::set<std::string> files;
    // Only regular files are listed, so a folder standing where a file belongs does not appear.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.insert(std::filesystem::relative(entry.path(), root).string());
    return files;
}

std::set<std::string> ExportedFiles(const std::string& name) {
    // One NOLD file plus two families at four rates each makes nine files.
    std::set<std::string> files = {"NOLD/" + name + ".fir"};
    for (const char* family : {"ORVAN Lumo", "ORVAN Vexa"})
        for (const char* rate : {"44100", "48000", "88200", "96000"})
            files.insert(std::string(family) + "/" + rate + "/" + name + ".fir");
    return files;
}

std::vector<int32_t> Stored24BitValues(const std::filesystem::path& path, bool enciphered) {
    std::vector<unsigned char> bytes = ReadFileBytes(path);
    // Skips the 44-byte header, or the whole file if it is shorter than that.
    std::vector<uint8_t> data(bytes.begin() + std::min<size_t>(44, bytes.size()), bytes.end());
    if (enciphered)
        CCrypto::DecrInplace(data.data(), data.size(), BuiltInFirKey().data());
    std::vector<int32_t> values;
    for (size_t i = 0; i + 3 <= data.size(); i += 3) {
        const uint32_t word = uint32_t(data[i]) | uint32_t(data[i + 1]) << 8 | uint32_t(data[i + 2]) << 16;
        // Shifting the 24-bit word to the top and back extends its sign, so bytes FF FF FF give
        // -1. One or two trailing bytes that do not form a sample are dropped.
        values.push_back(int32_t(word << 8) >> 8);
    }
    return values;
}

} // namespace roomfit::test
