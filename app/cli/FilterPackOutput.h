#pragma once

#include <string>

class CMeasurement;

namespace roomfit::cli {

// Throws CliError (bad input) unless folder is missing or an empty folder
// and the key for the ".fir" files is well-formed. Checked before the
// analysis, so that nothing is calculated in vain.
void CheckFilterPackOutput(const std::string& folder);

// Throws CliError (bad input) unless folder is missing or a folder.
void CheckOutputFolder(const std::string& folder, const char* option);

// Creates folder (and missing parents) and writes the measurement's filter
// pack into it, showing the progress on stderr. Throws CliError (bad input)
// with the export's own reason when it fails.
void WriteFilterPack(const std::string& folder, CMeasurement& measurement);

// Creates folder (and missing parents) and writes NAME_<rate>.wav for the
// four rates, NAME being the measurement's name. Throws CliError (bad input).
void WritePlainFilters(const std::string& folder, const CMeasurement& measurement);

// Creates folder (and missing parents) and writes the measured power
// response as NAME.csv. Throws CliError (bad input).
void WriteResponseFile(const std::string& folder, const CMeasurement& measurement);

} // namespace roomfit::cli
