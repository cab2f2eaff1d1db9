// roomfit-cli: the headless front end; every command runs the application's own code.
#include "app/cli/CliCommand.h"
#include "app/cli/CliOutputs.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace roomfit::cli {

namespace {
// Kept as a function-local static so that it is built on its first call, which lets
// RegisterCommand be called while other files' static variables are being initialised, before main
// runs.
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}
} // namespace

// Appends in call order, which is the order of the overview listing and of the lookup in main;
// with two commands of one name, main runs the first. The constant true lets the call serve as the
// initialiser of a static variable.
bool RegisterCommand(CliCommand command) {
    Registry().push_back(std::move(command));
    return true;
}

const std::vector<CliCommand>& Commands() {
    return Registry();
}

namespace {
// Set by main just before the command runs; until then Warn prints an empty name between the
// program name and the colon.
std::string gCurrentCommand;
}

void SetCurrentCommand(const std::string& name) {
    gCurrentCommand = name;
}

// Writes to stderr, so warnings stay apart from results a command sends to stdout, such as a WAV
// written to -.
void Warn(const std::string& text) {
    std::fprintf(stderr, "roomfit-cli %s: warning: %s\n", gCurrentCommand.c_str(), text.c_str());
}

} // namespace roomfit::cli

using namespace roomfit::cli;

// Lists each registered command with its name padded to 16 columns, then the shared option words,
// exit statuses and environment. main sends it to stdout when asked for help and to stderr when no
// command is given.
static void PrintOverview(FILE* out) {
    std::fprintf(out,
                 "Usage: roomfit-cli COMMAND [OPTIONS]\n\nMeasures loudspeakers in their room and designs "
                 "correction filters.\n\nCommands:\n");
    for (const CliCommand& c : Commands())
        std::fprintf(out, "  %-16s %s\n", c.name.c_str(), c.summary.c_str());
    std::fputs("\n"
               "The same words mean the same thing in every command:\n"
               "  command          devices and channels                      where results go\n"
               "  record           --input-device DEV --mic-channel N        -o, --output FILE\n"
               "  measure          --output-device DEV --input-device DEV    --out DIR (pack), --plain DIR,\n"
               "                   --mic-channel N --channels LIST           --responses DIR, --plot FILE\n"
               "  play             --output-device DEV --channels L,R        -\n"
               "  simulate, plot   -                                         -o, --output FILE\n"
               "  analyze          -                                         --out DIR, --plain DIR,\n"
               "                                                             --fir48 FILE, --fir44 FILE,\n"
               "                                                             --response FILE,\n"
               "                                                             --response-smoothed FILE\n"
               "  pipewire-config  -                                         --out FILE\n"
               "  fir-info         -                                         -\n"
               "Devices are named by ID, UID or name (see 'devices'), channels by number from 1.\n"
               "Volumes are linear (0.5) or in dB (-6dB). - as a file means stdin or stdout (WAV).\n"
               "Every result is written whole or not at all; a file of another kind is never\n"
               "overwritten. An --out pack keeps the other channels of an earlier export.\n"
               "\n"
               "Exit status: 0 done, 1 system failure (sound server, device, disk), 2 bad arguments\n"
               "or input files, 3 a measurement failed, 4 a recording was interrupted, 128 + the\n"
               "signal when interrupted (130 Ctrl-C, 143 SIGTERM, 129 SIGHUP).\n"
               "\n"
               "Environment:\n"
               "  ROOMFIT_AUDIO=pulse|virtual  the sound system (default pulse: PulseAudio or PipeWire)\n"
               "  ROOMFIT_VIRTUAL_SPEED=X      how much faster than real time the virtual devices run\n"
               "  ROOMFIT_RESOURCES=DIR        the reference signals (ts.wav, tsi48.wav, 050_40Hz.wav);\n"
               "                               by default next to the program or in share/roomfit\n"
               "  ROOMFIT_FIR_KEY=HEX          32 hexadecimal digits replacing the built-in \".fir\" key\n"
               "  ROOMFIT_LOG_STDERR=1         the system log's messages also on stderr\n"
               "\n"
               "Run 'roomfit-cli COMMAND --help' for the options of one command.\n",
               out);
}

int main(int argc, char** argv) {
    WatchTerminationSignals();
    // Without a command the overview goes to stderr and the run counts as bad arguments.
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitBadInput;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    // --version is accepted as a spelling of the command registered as version.
    if (name == "--version")
        name = "version";
    for (const CliCommand& c : Commands()) {
        if (c.name != name)
            continue;
        SetCurrentCommand(name);
        const std::vector<std::string> args(argv + 2, argv + argc);
        // Every argument is checked, so --help anywhere after the command, even where an option
        // expects a value, prints that command's usage and runs nothing.
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                std::fputs(c.usage.c_str(), stdout);
                return kExitOk;
            }
        }
        // A CliError carries its own exit status; any other standard exception is reported the
        // same way but counts as a system failure.
        try {
            return c.run(args);
        } catch (const CliError& e) {
            std::fprintf(stderr, "roomfit-cli %s: %s\n", name.c_str(), e.what());
            return e.status();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "roomfit-cli %s: %s\n", name.c_str(), e.what());
            return kExitFailure;
        }
    }
    // Reached only when no registered name matches, which includes an option given in place of a
    // command.
    std::fprintf(stderr, "roomfit-cli: unknown command '%s' (see roomfit-cli --help)\n", name.c_str());
    return kExitBadInput;
}
