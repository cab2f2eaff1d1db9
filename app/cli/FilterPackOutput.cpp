/*
 * Writes the CLI's file outputs of a measurement: a filter pack folder, plain filter WAVs and a
 * response CSV. Each writer first creates its folder with the parents. The filter pack goes
 * through SaveFilterPack with an ExportProgress, whose context turns progress callbacks into a
 * percentage line on stderr and keeps the first reported error. That error becomes the message
 * when the export returns nonzero.
 */
#include "app/cli/FilterPackOutput.h"

#include "app/cli/AnalysisOutputs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/ProgressLine.h"
#include "engine/ExportFolder.h"
#include "filters/FilterPackExport.h"
#include "filters/FirKey.h"
#include "filters/PlainFilterExport.h"
#include "filters/SaveFiltersContext.h"
#include "measurement/CMeasurement.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace roomfit::cli {
namespace {

namespace fs = std::filesystem;

void CreateFolders(const std::string& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    // An error code and a path that is not a directory afterwards both fail; the system's message
    // is added only when there is one.
    if (error || !fs::is_directory(folder))
        throw CliError("cannot create the folder " + folder + (error ? ": " + error.message() : ""));
}

// Progress of an export on stderr (ProgressLine keeps logs readable).
class ExportProgress {
public:
    // The lambdas capture this, which is why copying and assignment are deleted: a copy would
    // still call back into the original.
    ExportProgress() {
        mContext.progress = [this](float fraction) { Show(fraction); };
        mContext.error = [this](const std::string& message) {
            // Only the first message is kept and reported.
            if (mFirstError.empty())
                mFirstError = message;
        };
    }
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    SaveFiltersContext* context() { return &mContext; }
    const std::string& firstError() const { return mFirstError; }

private:
    void Show(float fraction) {
        // Rounded to whole percents: 0.994 shows 99 and 0.996 shows 100. A repeated percent is
        // skipped, and mShown lets the first 0 % through.
        const int percent = int(std::lround(fraction * 100.0f));
        if (mShown && percent == mLastPercent)
            return; // each measurement's end is reported twice
        mLine.showf(fraction, "writing filters: %3d%%", percent);
        mShown = true;
        mLastPercent = percent;
    }

    SaveFiltersContext mContext;
    std::string mFirstError;
    ProgressLine mLine;
    bool mShown = false;
    int mLastPercent = 0;
};

} // namespace

void CheckFilterPackOutput(const std::string& folder, const std::string& option) {
    CheckOutputFolder(folder, option);
    if (!IsReplaceableExportFolder(folder))
        throw CliError(option + ": " + folder +
                       " holds files other than an earlier export; name a new or empty folder or an earlier "
                       "filter pack");
    // The choice carries either a key or the error to show.
    if (const FirKeyChoice key = ActiveFirKey(); !key.key)
        throw CliError(key.error);
}

void WriteFilterPack(const std::string& folder, std::vector<CMeasurement*> measurements) {
    CreateFolders(folder);
    ExportProgress progress;
    // The folder gets a trailing slash, and the vector's array is passed with its count; the
    // vector lives for the call.
    const int result =
        SaveFilterPack(folder + "/", measurements.data(), int(measurements.size()), progress.context());
    // Any nonzero result fails; without a reported message the bare result is shown, e.g. "error
    // 3".
    if (result != 0)
        throw CliError(
            "cannot write the filter pack into " + folder + ": " +
                (progress.firstError().empty() ? "error " + std::to_string(result) : progress.firstError()),
            kExitFailure);
}

void WritePlainFilters(const std::string& folder, const CMeasurement& measurement) {
    CreateFolders(folder);
    std::string error;
    // The measurement's name is the base of the file names inside the folder.
    if (!SavePlainFilters(measurement, (fs::path(folder) / measurement.mName).string(), error))
        throw CliError(error);
}

void WriteResponseFile(const std::string& folder, const CMeasurement& measurement) {
    CreateFolders(folder);
    WriteResponseCsv((fs::path(folder) / (std::string(measurement.mName) + ".csv")).string(), measurement);
}

} // namespace roomfit::cli
