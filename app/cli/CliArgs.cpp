/*
 * Splits a command's arguments into options and positionals, checked against a table of known
 * option names, and then answers lookups on them. All parsing happens in the constructor. Values
 * are kept as strings keyed by the option name as typed, and number and integer parse them only
 * when asked, so a bad value throws at lookup time. Flags are stored with an empty value, which
 * lets has() tell them apart from absent options.
 */
#include "app/cli/CliArgs.h"

#include "app/cli/CliCommand.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace roomfit::cli {

CliArgs::CliArgs(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs) {
    // Linear search; the first spec with a matching name wins.
    auto find = [&](const std::string& name) -> const OptionSpec* {
        for (const OptionSpec& s : specs)
            if (s.name == name)
                return &s;
        return nullptr;
    };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Help is accepted whether or not the specs list it.
        if (arg == "--help" || arg == "-h") {
            mValues["--help"] = "";
            continue;
        }
        // A lone "-" and any text without a leading dash are kept as positionals, in order.
        if (arg.size() < 2 || arg[0] != '-' || arg == "-") {
            mPositionals.push_back(arg);
            continue;
        }
        std::string name = arg;
        std::optional<std::string> inlineValue;
        // Only double-dash options split at '='. "-o=x" is looked up whole and so is reported as
        // unknown.
        if (const size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            name = arg.substr(0, eq);
            inlineValue = arg.substr(eq + 1);
        }
        const OptionSpec* spec = find(name);
        if (!spec)
            throw CliError("unknown option " + name + " (see --help)");
        // A renamedTo that starts with "--" names the replacement option; any other non-empty text
        // is the reason the option was dropped.
        if (spec->renamedTo.rfind("--", 0) == 0)
            throw CliError(name + " is now " + spec->renamedTo + " (see --help)");
        if (!spec->renamedTo.empty())
            throw CliError(name + ": " + spec->renamedTo);
        if (!spec->takesValue) {
            if (inlineValue)
                throw CliError(name + " takes no value");
            mValues[name] = "";
        } else if (inlineValue) {
            // A repeated option overwrites the earlier value.
            mValues[name] = *inlineValue;
        } else {
            if (i + 1 >= args.size())
                throw CliError(name + " needs a value");
            // The next argument is taken as the value even if it starts with a dash, so "--out
            // --x" sets --out to "--x".
            mValues[name] = args[++i];
        }
    }
}

std::optional<std::string> CliArgs::value(const std::string& name) const {
    const auto it = mValues.find(name);
    if (it == mValues.end())
        return std::nullopt;
    return it->second;
}

std::string CliArgs::valueOr(const std::string& name, const std::string& fallback) const {
    return value(name).value_or(fallback);
}

double CliArgs::number(const std::string& name, double fallback) const {
    const auto v = value(name);
    return v ? ParseNumber(*v, name) : fallback;
}

long CliArgs::integer(const std::string& name, long fallback) const {
    const auto v = value(name);
    return v ? ParseInteger(*v, name) : fallback;
}

double ParseNumber(const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // Rejects empty text, trailing characters, ERANGE overflow and underflow, and infinities or
    // NaN.
    if (text.empty() || *end != '\0' || errno != 0 || !std::isfinite(v))
        throw CliError(what + ": not a number: '" + text + "'");
    return v;
}

long ParseInteger(const std::string& text, const std::string& what) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    // errno catches values outside the range of long.
    if (text.empty() || *end != '\0' || errno != 0)
        throw CliError(what + ": not a whole number: '" + text + "'");
    return v;
}

double ParseVolume(const std::string& text, const std::string& what) {
    std::string number = text;
    bool decibels = false;
    // Only these three spellings are stripped. The size check keeps a bare "dB" whole, so
    // ParseNumber rejects it.
    for (const char* unit : {"dB", "db", "DB"}) {
        if (number.size() > 2 && number.ends_with(unit)) {
            number.resize(number.size() - 2);
            // Trims the spaces before the unit, so "-6 dB" parses the same as "-6dB".
            while (!number.empty() && number.back() == ' ')
                number.pop_back();
            decibels = true;
            break;
        }
    }
    const double value = ParseNumber(number, what);
    // Decibels are amplitude: -6 dB gives 10^(-6/20), about 0.501.
    const double linear = decibels ? std::pow(10.0, value / 20.0) : value;
    // Written with a negation so that NaN fails the check too.
    if (!(linear >= 0.0 && linear <= 1.0))
        throw CliError(what + " must be from 0 to 1, or at most 0 dB (-6dB), got '" + text + "'");
    return linear;
}

} // namespace roomfit::cli
