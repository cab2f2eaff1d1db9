#pragma once

#include <string>
#include <vector>

class CMeasurement;

namespace roomfit::cli {

// Throws CliError (bad input) unless folder can be written and is missing,
// empty or holds an earlier export (whose other filters stay), and the key
// for the ".fir" files is well-formed. Checked before the analysis, so that
// nothing is calculated in vain.
void CheckFilterPackOutput(const std::string& folder, const std::string& option);

// Creates folder (and missing parents) and writes the measurements' filter
// pack into it, showing the progress on stderr. Throws CliError (failure)
// with the export's own reason when it fails.
void WriteFilterPack(const std::string& folder, std::vector<CMeasurement*> measurements);

// Creates folder (and missing parents) and writes NAME_<rate>.wav for the
// four rates, NAME being the measurement's name. Throws CliError (bad input).
void WritePlainFilters(const std::string& folder, const CMeasurement& measurement);

// Creates folder (and missing parents) and writes the measured power
// response as NAME.csv. Throws CliError (bad input).
void WriteResponseFile(const std::string& folder, const CMeasurement& measurement);

} // namespace roomfit::cli
