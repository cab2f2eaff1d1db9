#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace roomfit::cli {

struct OptionSpec {
    std::string name; // with its dashes: "--out", "-o"
    bool takesValue;
    std::string renamedTo = {}; // an old spelling, refused: the new option ("--x") or why it went
};

// Parses "--name value", "--name=value", flags and positionals; any unknown
// option or missing value throws CliError. "--help" is always accepted.
class CliArgs {
public:
    CliArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs);

    bool has(const std::string& name) const { return mValues.count(name) != 0; }
    std::optional<std::string> value(const std::string& name) const;
    std::string valueOr(const std::string& name, const std::string& fallback) const;
    double number(const std::string& name, double fallback) const; // throws on a non-number
    long integer(const std::string& name, long fallback) const;    // throws on a non-integer
    const std::vector<std::string>& positionals() const { return mPositionals; }
    bool wantsHelp() const { return has("--help"); }

private:
    std::map<std::string, std::string> mValues;
    std::vector<std::string> mPositionals;
};

double ParseNumber(const std::string& text, const std::string& what);
long ParseInteger(const std::string& text, const std::string& what);

// A volume from 0 to 1, linear ("0.5") or in dB ("-6dB", "-6 dB"); throws
// CliError for anything else or a volume above 1 (0 dB).
double ParseVolume(const std::string& text, const std::string& what);

} // namespace roomfit::cli
