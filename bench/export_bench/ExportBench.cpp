// A whole filter export: eight measurements, 72 ".fir" files written to a
// temporary folder, and one measurement's eight family filters designed
// without writing, to tell the file system's share from the design's.
#include "core/FftwBuffer.h"
#include "filters/ExportFilterDesign.h"
#include "filters/FilterPackExport.h"
#include "filters/FilterPaths.h"
#include "measurement/CMeasurement.h"
#include "measurement/DemoRoom.h"
#include "measurement/FftwPlan.h"
#include "measurement/FilterDesign.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Times writing the filter pack for eight records built from the demo room, and separately times
// only the filter design for one record. DemoRoomRecord turns the demo impulse response into a
// power spectrum, stores it as the record's power response and derives the filter curve from it
// with CalculateMPF. TemporaryFolder owns the scratch directory the export writes into. The export
// benchmark empties that directory before each timed pass and deletes it when the benchmark
// returns.
constexpr int kMeasurements = 8;
constexpr size_t kTransform = 16384; // bin k at k * 2.9296875 Hz, as the power response

// The demo room's power response run through the filter design, as a
// calculation leaves the record.
std::unique_ptr<CMeasurement> DemoRoomRecord(int channel) {
    auto record = std::make_unique<CMeasurement>();
    record->Init();
    const std::vector<double> room = DemoRoomImpulseResponse();
    FftwBuffer<double> time(kTransform);
    // At most kTransform samples are copied, so a longer impulse response is cut off.
    std::copy_n(room.begin(), std::min(room.size(), kTransform), time.begin());
    FftwBuffer<fftw_complex> spectrum(kTransform / 2 + 1);
    const FftwPlan plan =
        FftwPlan::RealToComplex(int(kTransform), time.data(), spectrum.data(), FFTW_ESTIMATE);
    plan.Execute();
    // The transform yields 8193 bins; any record bins beyond them get a power of 1.0.
    for (size_t k = 0; k < record->mAPFR.size(); ++k)
        record->mAPFR[k] =
            k < spectrum.size() ? spectrum[k][0] * spectrum[k][0] + spectrum[k][1] * spectrum[k][1] : 1.0;
    // Bins 7 to 8192 at 2.9296875 Hz each span about 20.5 Hz to 24000 Hz.
    record->mIntervalStart = 7;
    record->mIntervalEnd = kTransform / 2;
    record->CalculateMPF();
    record->SetMsrName(("Channel " + std::to_string(channel + 1)).c_str());
    return record;
}

class TemporaryFolder {
public:
    TemporaryFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "roomfit-bench-XXXXXX").string();
        // mkdtemp rewrites the XXXXXX in place, so pattern then holds the created folder's name.
        // Without a folder nothing can run, so failure aborts.
        if (mkdtemp(pattern.data()) == nullptr)
            std::abort();
        mPath = pattern;
    }
    // Removes the folder together with whatever the last export left in it.
    ~TemporaryFolder() { std::filesystem::remove_all(mPath); }
    const std::filesystem::path& path() const { return mPath; }

private:
    std::filesystem::path mPath;
};

void BM_ExportEightMeasurements(benchmark::State& state) {
    std::vector<std::unique_ptr<CMeasurement>> records;
    std::vector<CMeasurement*> list;
    for (int i = 0; i < kMeasurements; ++i) {
        records.push_back(DemoRoomRecord(i));
        list.push_back(records.back().get());
    }
    TemporaryFolder folder;
    const std::string base = folder.path().string() + "/";
    for (auto _ : state) {
        // Files from the previous pass are deleted untimed, so each export starts with an empty
        // folder.
        state.PauseTiming();
        for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
            std::filesystem::remove_all(entry.path());
        state.ResumeTiming();
        // Any non-zero result from SaveFilterPack marks the run as failed.
        if (SaveFilterPack(base, list.data(), int(list.size()), nullptr) != 0)
            state.SkipWithError("export failed");
    }
    state.counters["files"] = 9 * kMeasurements;
}
BENCHMARK(BM_ExportEightMeasurements)->Unit(benchmark::kMillisecond);

void BM_DesignOneMeasurementsFamilyFilters(benchmark::State& state) {
    const std::unique_ptr<CMeasurement> record = DemoRoomRecord(0);
    for (auto _ : state) {
        // Each tap count is designed at every save rate, with no file written.
        for (const int taps : {FIR_TAPS_LUMO, FIR_TAPS_VEXA}) {
            for (const int32_t rate : FIR_SAVE_FREQUENCIES) {
                const std::vector<double> magnitudes = MakeLinearCorrectionMagnitude(
                    record->mSmoothedLogResponse, uint32_t(taps), record->mLinearAxisLength, uint32_t(rate));
                std::vector<double> filter = DesignExportFilter(magnitudes.data(), uint32_t(taps));
                // Keeps the designed filter from being optimised away.
                benchmark::DoNotOptimize(filter.data());
            }
        }
    }
}
BENCHMARK(BM_DesignOneMeasurementsFamilyFilters)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
