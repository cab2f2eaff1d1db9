#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace roomfit::cli {

// Exit statuses shared by every command.
enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,     // the system could not do it (no sound server, ...)
    kExitBadInput = 2,    // bad arguments or input files
    kExitMeasurement = 3, // the measurement itself failed
    kExitDropouts = 4,    // the recording was interrupted: measure again
    kExitInterrupted = 130,
};

// Thrown by a command to end with one error line on stderr and a status.
class CliError : public std::runtime_error {
public:
    explicit CliError(const std::string& message, int status = kExitBadInput)
        : std::runtime_error(message), mStatus(status) {}
    int status() const { return mStatus; }

private:
    int mStatus;
};

struct CliCommand {
    std::string name;
    std::string summary; // one line for the command list
    std::string usage;   // the full --help text
    std::function<int(const std::vector<std::string>& args)> run;
};

// Commands register themselves from their own source file:
//   static const bool registered = RegisterCommand({"name", "summary", "usage", Run});
bool RegisterCommand(CliCommand command);

// The command that runs, and a warning of it on stderr:
// "roomfit-cli COMMAND: warning: text".
void SetCurrentCommand(const std::string& name);
void Warn(const std::string& text);
const std::vector<CliCommand>& Commands();

} // namespace roomfit::cli
