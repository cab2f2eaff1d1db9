#pragma once

#include <memory>
#include <string>
#include <vector>

namespace roomfit::cli {

// Termination signals (SIGINT, SIGTERM, SIGHUP) are blocked in every thread
// and taken by one watcher thread. Call first in main(), before any other
// thread starts. Outside a cooperative stretch the watcher removes every
// staged output and ends the process with 128 + the signal number, so a
// killed command leaves nothing half-written behind.
void WatchTerminationSignals();

// While one of these lives, a signal only sets CaughtSignal(): the event loop
// of the command polls it and ends its work in order (record keeps its WAV).
class CooperativeSignals {
public:
    CooperativeSignals();
    ~CooperativeSignals();
    CooperativeSignals(const CooperativeSignals&) = delete;
    CooperativeSignals& operator=(const CooperativeSignals&) = delete;
};

// The last signal caught, 0 when none.
int CaughtSignal();

// What a file output must already be to be replaced: a user's file of
// another kind is never overwritten.
enum class OutputKind { Wav, Png, Csv, Text };

// Throws CliError (bad input) unless path can receive the result: a valid
// name, not a folder, its folder exists and can be written, and an existing
// file there is of the same kind. "-" (stdout) is accepted.
void CheckOutputFile(const std::string& path, OutputKind kind, const std::string& option);

// Throws CliError (bad input) unless folder exists or can be created and
// written to; it must not name an existing file.
void CheckOutputFolder(const std::string& folder, const std::string& option);

class StagedFile;
class StagedFolder;

// Moves every staged result into place, none while a signal is being
// handled. Throws CliError (failure) with the system's reason.
void CommitStaged(const std::vector<StagedFile*>& files, const std::vector<StagedFolder*>& folders = {});

// A file result written under a hidden temporary name beside its final one.
// commit() renames it into place; until then a failure, an exception or a
// termination signal removes it.
class StagedFile {
public:
    explicit StagedFile(std::string finalPath);
    ~StagedFile();
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;

    const std::string& path() const { return mPath; } // write here
    const std::string& finalPath() const { return mFinalPath; }

private:
    friend void CommitStaged(const std::vector<StagedFile*>&, const std::vector<StagedFolder*>&);
    void commit();
    std::string mFinalPath;
    std::string mPath;
    bool mCommitted = false;
};

// A folder of results built in a hidden temporary folder beside (or, for a
// destination not yet there, in the nearest existing parent of) its final
// one. At commit its files move into the destination, replacing files of the
// same names and keeping the others; with an export pack the destination
// must hold nothing but an earlier export (emptied first with replace).
class StagedFolder {
public:
    enum class Kind { AnyFiles, ExportPack };
    StagedFolder(std::string destination, Kind kind, bool replace = false);
    ~StagedFolder();
    StagedFolder(const StagedFolder&) = delete;
    StagedFolder& operator=(const StagedFolder&) = delete;

    const std::string& path() const { return mPath; } // write here
    const std::string& destination() const { return mDestination; }

private:
    friend void CommitStaged(const std::vector<StagedFile*>&, const std::vector<StagedFolder*>&);
    void commit();
    std::string mDestination;
    std::string mPath;
    Kind mKind;
    bool mReplace;
    bool mCommitted = false;
};

// The results of one command, staged together and committed together.
class StagedOutputs {
public:
    // Where to write the file for finalPath.
    const std::string& file(const std::string& finalPath);
    // Where to write the folder for destination.
    const std::string& folder(const std::string& destination, StagedFolder::Kind kind, bool replace = false);
    void commit();

private:
    std::vector<std::unique_ptr<StagedFile>> mFiles;
    std::vector<std::unique_ptr<StagedFolder>> mFolders;
};

// A message with the system's reason for errno: "what: No space left on device".
std::string WithReason(const std::string& what, int error);

} // namespace roomfit::cli
