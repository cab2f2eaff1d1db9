// roomfit-cli: the headless front end; every command runs the application's own code.
#include "app/cli/CliCommand.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace roomfit::cli {

namespace {
std::vector<CliCommand>& Registry() {
    static std::vector<CliCommand> commands;
    return commands;
}
} // namespace

bool RegisterCommand(CliCommand command) {
    Registry().push_back(std::move(command));
    return true;
}

const std::vector<CliCommand>& Commands() {
    return Registry();
}

} // namespace roomfit::cli

using namespace roomfit::cli;

static void PrintOverview(FILE* out) {
    std::fprintf(out,
                 "Usage: roomfit-cli COMMAND [OPTIONS]\n\nMeasures loudspeakers in their room and designs "
                 "correction filters.\n\nCommands:\n");
    for (const CliCommand& c : Commands())
        std::fprintf(out, "  %-16s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(out, "\nRun 'roomfit-cli COMMAND --help' for the options of one command.\n");
}

int main(int argc, char** argv) {
    if (argc < 2) {
        PrintOverview(stderr);
        return kExitBadInput;
    }
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintOverview(stdout);
        return kExitOk;
    }
    if (name == "--version")
        name = "version";
    for (const CliCommand& c : Commands()) {
        if (c.name != name)
            continue;
        const std::vector<std::string> args(argv + 2, argv + argc);
        for (const std::string& a : args) {
            if (a == "--help" || a == "-h") {
                std::fputs(c.usage.c_str(), stdout);
                return kExitOk;
            }
        }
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
    std::fprintf(stderr, "roomfit-cli: unknown command '%s' (see roomfit-cli --help)\n", name.c_str());
    return kExitBadInput;
}
