#pragma once

#include "tests/support/TempDir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>

namespace roomfit::test {

// One run of the built roomfit-cli with its exit status and both outputs.
struct CliRun {
    int status;
    std::string out;
    std::string err;
};

inline std::string SlurpText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

inline std::string Quoted(const std::string& text) {
    return "'" + text + "'";
}

// Runs "roomfit-cli ARGS" through the shell, outputs captured in dir;
// environment is prepended to the command line ("NAME=value ...").
inline CliRun RunCli(const TempDir& dir, const std::string& args, const std::string& environment = "") {
    const std::string out = dir.file("stdout.txt");
    const std::string err = dir.file("stderr.txt");
    const std::string command = environment + " " ROOMFIT_BINARY_DIR "/bin/roomfit-cli " + args + " >" +
                                Quoted(out) + " 2>" + Quoted(err);
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, SlurpText(out), SlurpText(err)};
}

} // namespace roomfit::test
