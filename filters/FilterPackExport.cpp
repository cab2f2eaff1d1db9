// The filter export: measurement records in, a folder tree of ".fir" files out.
#include "filters/FilterPackExport.h"

#include "core/FileHelpers.h"
#include "filters/ExportFilterDesign.h"
#include "filters/ExportNameAssigner.h"
#include "filters/FilterPaths.h"
#include "filters/FirFormat.h"
#include "filters/FirKey.h"
#include "filters/SaveFiltersContext.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"
#include "measurement/FilterDesign.h"

#include <cerrno>
#include <new>
#include <optional>
#include <system_error>

namespace {

// The generic failure code, used for missing folders, failed NOLD copies and records without a
// response.
constexpr int kExportFailed = -1;
// Two families times four rates make eight files per record, so each file takes an eighth of the
// record's progress span.
constexpr float kFamilyFileShare = 0.125f; // each of the eight family files of a measurement

// Turns an errno value into its system message text.
std::string SystemReason(int error) {
    return std::error_code(error, std::generic_category()).message();
}

// The saving workflow hands over a base ending in "/"; one without would glue the
// family folders onto the last path component.
std::string FolderBase(const std::string& basePath) {
    // An empty base stays empty, so paths then start at the family folder name.
    if (basePath.empty() || basePath.back() == '/')
        return basePath;
    return basePath + "/";
}

bool CreateExportFolder(const std::string& path, SaveFiltersContext* context) {
    // errno is cleared first so that the value read after a failure belongs to this CreateFolder
    // call.
    errno = 0;
    if (CreateFolder(path.c_str()))
        return true;
    const int error = errno;
    SaveFiltersErrorCallback(context, "cannot create the folder " + path + ": " + SystemReason(error));
    return false;
}

// The key the files are enciphered with; a malformed ROOMFIT_FIR_KEY is
// reported rather than replaced by the built-in key.
std::optional<FirKey> ExportKey(SaveFiltersContext* context) {
    // The error string is reported only when there is no key. A valid key leaves the error
    // function uncalled.
    FirKeyChoice choice = ActiveFirKey();
    if (!choice.key)
        SaveFiltersErrorCallback(context, choice.error);
    return choice.key;
}

// One filter family: its folder name below the base and the tap count of its filters.
struct Family {
    const char* folder;
    int taps;
};

} // namespace

// Copies the three fields the export reads, so the record can outlive changes to the measurement.
FilterExportRecord MakeFilterExportRecord(const CMeasurement& measurement) {
    return FilterExportRecord{measurement.mName, measurement.mSmoothedLogResponse,
                              measurement.mLinearAxisLength};
}

// Forwards to SaveFiltersProgressCallback, which ignores a null context.
void InvokePrgCallback(SaveFiltersContext* context, float progress) {
    SaveFiltersProgressCallback(context, progress);
}

int SaveFilterPack(const std::string& basePath, std::span<FilterExportRecord> records,
                   SaveFiltersContext* context) {
    if (records.empty())
        return 0;
    // Checked before anything is written, so a bad key leaves no half export.
    if (!ExportKey(context))
        return kMeasurementNoResult;

    // Each record gets an equal share of the progress range. With four records the step is 0.25.
    const float step = 1.0f / static_cast<float>(records.size());
    float progress = 0.0f;
    // Names are assigned in record order just before each export, so a later duplicate sees every
    // name handed out before it.
    ExportNameAssigner names(CMeasurement::kNameSize - 1);
    for (FilterExportRecord& record : records) {
        record.name = names.Assign(record.name);
        // SaveFilter reports from progress upward, reaching progress + step after its eighth file.
        const int result = SaveFilter(basePath, record, context, step, progress);
        if (result != 0)
            return result;
        // The report here repeats the value SaveFilter ended on. Without a context the running
        // total is not kept at all.
        if (context != nullptr) {
            progress += step;
            InvokePrgCallback(context, progress);
        }
    }
    return 0;
}

int SaveFilterPack(const std::string& basePath, CMeasurement* const* measurements, int count,
                   SaveFiltersContext* context) {
    // A null array or a count of zero or less is not an error: it returns 0 without any callback.
    if (measurements == nullptr || count <= 0)
        return 0;
    std::vector<FilterExportRecord> records;
    records.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        // A missing measurement stops the export before any record is copied or any file is
        // written.
        if (measurements[i] == nullptr) {
            SaveFiltersErrorCallback(context, "measurement " + std::to_string(i + 1) + " is missing");
            return kExportFailed;
        }
        records.push_back(MakeFilterExportRecord(*measurements[i]));
    }
    // The copies are exported, so a failed export can still have renamed records that precede the
    // failure.
    const int result = SaveFilterPack(basePath, records, context);
    // Renamed measurements keep their new names, also after a failure.
    for (int i = 0; i < count; ++i)
        if (records[size_t(i)].name != measurements[i]->mName)
            measurements[i]->SetMsrName(records[size_t(i)].name.c_str());
    return result;
}

int SaveFilter(const std::string& basePath, const FilterExportRecord& record, SaveFiltersContext* context,
               float progressSpan, float progressStart) {
    // The response is checked before any folder is created, so a record without one leaves nothing
    // on disk.
    if (record.smoothedLogResponse.empty()) {
        SaveFiltersErrorCallback(context, record.name + " has no calculated response to export");
        return kExportFailed;
    }
    const std::string base = FolderBase(basePath);
    // For example, a span of 0.25 gives 0.03125 per family file.
    const float step = progressSpan * kFamilyFileShare;
    float progress = progressStart;

    int result = 0;
    // The result check at the top leaves the family loop once a file in the inner loop has failed.
    for (const Family& family : {Family{FIR_DIR_LUMO, FIR_TAPS_LUMO}, Family{FIR_DIR_VEXA, FIR_TAPS_VEXA}}) {
        if (result != 0)
            break;
        // The family folder is created before its rate folders, which SaveFilterVersion creates
        // per file.
        if (!CreateExportFolder(FamilyFolderPath(base, family.folder), context))
            return kExportFailed;
        for (const int32_t rate : FIR_SAVE_FREQUENCIES) {
            if (result != 0)
                break;
            // Progress is raised before each file is written, so the report covers the file about
            // to be made.
            progress += step;
            InvokePrgCallback(context, progress);
            result = SaveFilterVersion(record, family.taps, rate, base, family.folder, context);
        }
    }
    if (result != 0)
        return result;

    // The NOLD copy is made only after all eight family files succeeded. Its source is the
    // 4096-tap FIR_NOLD_RATE file just written.
    if (!CreateExportFolder(NoldFolderPath(base), context))
        return kExportFailed;
    const std::string source = FilterFilePath(base, FIR_DIR_VEXA, FIR_NOLD_RATE, record.name);
    const std::string copy = NoldFilePath(base, record.name);
    // errno is cleared so that EEXIST or any other code seen afterwards comes from the copy.
    // EEXIST gets its own message naming the target.
    errno = 0;
    if (!CopyFileToPath(source.c_str(), copy.c_str(), false)) {
        const int error = errno;
        SaveFiltersErrorCallback(context, error == EEXIST
                                              ? copy + " exists already"
                                              : "cannot copy to " + copy + ": " + SystemReason(error));
        return kExportFailed;
    }
    return 0;
}

int SaveFilterVersion(const FilterExportRecord& record, int taps, int32_t sampleRate,
                      const std::string& basePath, std::string_view family, SaveFiltersContext* context) {
    // Normalised again because SaveFilterVersion can also be called directly with a base that
    // lacks the "/".
    const std::string base = FolderBase(basePath);
    std::vector<double> magnitudes;
    // A tap count or rate of zero or less skips the design and ends in the same "no correction"
    // error as an empty result.
    if (taps > 0 && sampleRate > 0) {
        try {
            magnitudes =
                MakeLinearCorrectionMagnitude(record.smoothedLogResponse, static_cast<uint32_t>(taps),
                                              record.linearAxisLength, static_cast<uint32_t>(sampleRate));
        } catch (const std::bad_alloc&) {
            magnitudes.clear();
        }
    }
    if (magnitudes.empty()) {
        SaveFiltersErrorCallback(context, record.name + ": no correction of " + std::to_string(taps) +
                                              " taps at " + std::to_string(sampleRate) + " Hz");
        return kExportFailed;
    }
    // The rate folder is created for each file, just before the file is written into it.
    if (!CreateExportFolder(RateFolderPath(base, family, sampleRate), context))
        return kExportFailed;
    return ExportFilterStarter(FilterFilePath(base, family, sampleRate, record.name), magnitudes.data(), taps,
                               static_cast<uint32_t>(sampleRate), context);
}

int ExportFilterStarter(const std::string& path, const double* magnitudes, int taps, uint32_t sampleRate,
                        SaveFiltersContext* context) {
    // The key is read again for each file, because ExportFilterStarter may be called on its own
    // and ActiveFirKey rereads the environment each time.
    const std::optional<FirKey> key = ExportKey(context);
    if (!key)
        return kMeasurementNoResult;
    std::vector<double> filter;
    try {
        // Zero or negative taps leave the filter empty, which is reported as a design failure
        // below.
        if (taps > 0)
            filter = DesignExportFilter(magnitudes, static_cast<uint32_t>(taps));
    } catch (const std::bad_alloc&) {
        SaveFiltersErrorCallback(context, "out of memory while designing " + path);
        return kMeasurementNoResult;
    }
    if (filter.empty()) {
        SaveFiltersErrorCallback(context, "no filter could be designed for " + path);
        return kMeasurementNoResult;
    }

    errno = 0;
    const FirWriteResult written = WriteFirFile(path.c_str(), sampleRate, filter.data(), filter.size(), *key);
    // This errno is only used for CannotOpen. For the other results it is not reported.
    const int error = errno; // from the open, when that failed
    switch (written) {
    case FirWriteResult::Ok:
        return 0;
    case FirWriteResult::CannotOpen:
        SaveFiltersErrorCallback(context, "cannot open " + path + ": " + SystemReason(error));
        return kExportCannotOpen;
    case FirWriteResult::ShortWrite:
        SaveFiltersErrorCallback(context, "writing " + path + " came up short; the file is removed");
        return kExportWriteFailed;
    case FirWriteResult::NoMemory:
        SaveFiltersErrorCallback(context, "out of memory while writing " + path);
        return kMeasurementNoResult;
    // BadLength falls through to the message after the switch. For example, 1000 taps make 3000
    // bytes, which is not a whole number of 8-byte blocks. Both family tap counts pass: 1024 taps
    // give 3072 bytes and 4096 give 12288.
    case FirWriteResult::BadLength:
        break;
    }
    SaveFiltersErrorCallback(context, std::to_string(taps) + " taps do not fit a filter file");
    return kMeasurementNoResult;
}
