#pragma once

#include "filters/FilterPaths.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class CMeasurement;
struct SaveFiltersContext;

// What the export needs of one measurement, copied out of the measurement
// record, so that the exporting thread owns everything it reads while the
// record itself may be recalculated or destroyed meanwhile.
struct FilterExportRecord {
    std::string name;                        // mName; the export may give it a suffix
    std::vector<double> smoothedLogResponse; // mSmoothedLogResponse; empty: nothing to export
    int32_t linearAxisLength = 0;            // mLinearAxisLength
};

FilterExportRecord MakeFilterExportRecord(const CMeasurement& measurement);

// The filter export. Below a base folder it writes, per record,
// FIR_DIR_LUMO/<rate>/NAME.fir (1024 taps) and FIR_DIR_VEXA/<rate>/NAME.fir
// (4096 taps) for every rate of FIR_SAVE_FREQUENCIES, and FIR_DIR_NOLD/NAME.fir,
// a copy of the 4096-tap 48 kHz file. Base paths and names are used
// literally. Results: 0; -1 when a folder cannot be created, the NOLD copy
// fails or a record has no response; 4001 (no memory, no filter, or a
// malformed ROOMFIT_FIR_KEY), 4008 (a file cannot be opened) or 4009 (a write
// failed). Every failure is also told to the context's error function in one line.

// Exports the records in order, stopping at the first failure. A name met
// before in this export is renamed to Name(k) in its record. Progress runs
// from 0 to 1. No record, no folder.
int SaveFilterPack(const std::string& basePath, std::span<FilterExportRecord> records,
                   SaveFiltersContext* context);
// The same over measurement records on the calling thread: exports copies,
// and a renamed measurement keeps its new name (SetMsrName).
int SaveFilterPack(const std::string& basePath, CMeasurement* const* measurements, int count,
                   SaveFiltersContext* context);
// Writes the nine files of one record; progress goes from progressStart up
// by progressSpan / 8 before each family file.
int SaveFilter(const std::string& basePath, const FilterExportRecord& record, SaveFiltersContext* context,
               float progressSpan, float progressStart);
// Writes family/<sampleRate>/NAME.fir with taps taps.
int SaveFilterVersion(const FilterExportRecord& record, int taps, int32_t sampleRate,
                      const std::string& basePath, std::string_view family, SaveFiltersContext* context);
// Designs the minimum-phase filter of taps + 1 magnitudes and writes it as a
// ".fir" file at path.
int ExportFilterStarter(const std::string& path, const double* magnitudes, int taps, uint32_t sampleRate,
                        SaveFiltersContext* context = nullptr);
// Forwards a progress value to the context (SaveFiltersProgressCallback).
void InvokePrgCallback(SaveFiltersContext* context, float progress);
