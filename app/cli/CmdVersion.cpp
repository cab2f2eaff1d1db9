/*
 * Implements the "version" command, which rejects any argument and prints the program name with
 * ROOMFIT_VERSION.
 */
#include "app/cli/CliCommand.h"

#include <cstdio>

namespace roomfit::cli {
namespace {

int Run(const std::vector<std::string>& args) {
    if (!args.empty())
        throw CliError("takes no arguments");
    std::printf("roomfit-cli %s\n", ROOMFIT_VERSION);
    return kExitOk;
}

const bool registered =
    RegisterCommand({"version", "print the version", "Usage: roomfit-cli version\n", Run});

} // namespace
} // namespace roomfit::cli
