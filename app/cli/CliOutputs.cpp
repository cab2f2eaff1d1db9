/*
 * Writes results under hidden temporary names beside their destinations, so a run that fails or is
 * interrupted leaves no partial output, and checks destinations before any work begins. Each
 * staged path is registered in a global list. A detached watcher thread waits for SIGINT, SIGTERM
 * or SIGHUP; outside a CooperativeSignals scope it deletes every staged path and exits with
 * 128+signal. CommitStaged moves the staged outputs to their final places while holding the same
 * mutex, so a signal either waits for the commit to finish or removes the outputs before it
 * starts. Destructors remove anything that was never committed.
 */
#include "app/cli/CliOutputs.h"

#include "app/cli/CliCommand.h"
#include "engine/ExportFolder.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace roomfit::cli {
namespace {

namespace fs = std::filesystem;

// The last termination signal received; the CooperativeSignals constructor resets it to 0.
std::atomic<int> gCaughtSignal{0};
// The number of live CooperativeSignals scopes. While it is above zero, a signal is only recorded,
// for the running code to poll through CaughtSignal.
std::atomic<int> gCooperative{0};

// Staged outputs not yet committed; the watcher removes them on a signal.
std::mutex gStagedMutex;
std::vector<std::string>& Staged() {
    static std::vector<std::string> paths;
    return paths;
}

void Unregister(const std::string& path) {
    const std::lock_guard lock(gStagedMutex);
    // Takes the lock itself, so it must not be called while gStagedMutex is already held.
    std::erase(Staged(), path);
}

sigset_t TerminationSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void Watch() {
    const sigset_t set = TerminationSignals();
    for (;;) {
        int signal = 0;
        // Only returns to the loop; a failed wait does not end the watcher.
        if (sigwait(&set, &signal) != 0)
            continue;
        gCaughtSignal.store(signal);
        if (gCooperative.load() > 0)
            continue;
        // Held to the end: a commit in progress finishes first, and no new
        // output starts after the removal.
        gStagedMutex.lock();
        for (const std::string& path : Staged()) {
            std::error_code error;
            // A writer may still add a file to a staged folder: try again.
            for (int attempt = 0; attempt < 10 && fs::exists(path, error); ++attempt)
                fs::remove_all(path, error);
        }
        // _Exit skips destructors, which is why the staged paths are removed above. SIGINT (2)
        // gives 130, the same value as kExitInterrupted.
        std::_Exit(128 + signal);
    }
}

// The hidden temporary name beside path: ".NAME.roomfit-XXXXXX".
std::string TemporaryTemplate(const fs::path& folder, const std::string& name) {
    // mkstemp and mkdtemp replace the XXXXXX in place, so the string must stay writable.
    return (folder / ("." + name + ".roomfit-XXXXXX")).string();
}

// The nearest existing ancestor of path (path itself when it exists).
fs::path ExistingAncestor(const std::string& path) {
    std::error_code error;
    fs::path existing = fs::absolute(path, error).lexically_normal();
    // Stops at the root, which has no relative part. For example, /tmp/a/b with only /tmp existing
    // gives /tmp.
    while (existing.has_relative_path() && !fs::exists(existing, error))
        existing = existing.parent_path();
    return existing;
}

bool HasSignature(const std::string& path, OutputKind kind) {
    std::ifstream in(path, std::ios::binary);
    char head[512] = {};
    in.read(head, sizeof head);
    const auto size = size_t(in.gcount());
    // Replacing an empty file loses nothing, so it passes for every kind.
    if (size == 0)
        return true; // an empty file holds nothing to lose
    const std::string text(head, size);
    switch (kind) {
    case OutputKind::Wav:
        return size >= 12 && text.compare(0, 4, "RIFF") == 0 && text.compare(8, 4, "WAVE") == 0;
    case OutputKind::Png:
        return text.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
    case OutputKind::Csv:
        // Both CSV writers in AnalysisOutputs start their header with this column name.
        return text.compare(0, 12, "frequency_hz") == 0;
    case OutputKind::Text:
        // A NUL byte or a RIFF header within the first 512 bytes marks the file as binary.
        return text.find('\0') == std::string::npos && text.compare(0, 4, "RIFF") != 0;
    }
    return false;
}

const char* KindName(OutputKind kind) {
    switch (kind) {
    case OutputKind::Wav:
        return "a WAV file";
    case OutputKind::Png:
        return "a PNG picture";
    case OutputKind::Csv:
        return "a response CSV file";
    case OutputKind::Text:
        return "a text file";
    }
    return "";
}

} // namespace

void WatchTerminationSignals() {
    const sigset_t set = TerminationSignals();
    // Threads inherit this mask, so it has to be set before other threads start; otherwise one of
    // them could receive the signal instead of the watcher's sigwait.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread(Watch).detach();
}

CooperativeSignals::CooperativeSignals() {
    gCaughtSignal.store(0);
    gCooperative.fetch_add(1);
}

CooperativeSignals::~CooperativeSignals() {
    gCooperative.fetch_sub(1);
}

int CaughtSignal() {
    return gCaughtSignal.load();
}

const std::string& StagedOutputs::file(const std::string& finalPath) {
    // Each file is held through a unique_ptr, so the returned reference to its path stays valid
    // when the vector grows.
    mFiles.push_back(std::make_unique<StagedFile>(finalPath));
    return mFiles.back()->path();
}

const std::string& StagedOutputs::folder(const std::string& destination, StagedFolder::Kind kind,
                                         bool replace) {
    mFolders.push_back(std::make_unique<StagedFolder>(destination, kind, replace));
    return mFolders.back()->path();
}

void StagedOutputs::commit() {
    std::vector<StagedFile*> files;
    std::vector<StagedFolder*> folders;
    for (const auto& file : mFiles)
        files.push_back(file.get());
    for (const auto& folder : mFolders)
        folders.push_back(folder.get());
    CommitStaged(files, folders);
}

std::string WithReason(const std::string& what, int error) {
    // For example, EACCES gives "cannot write x: Permission denied".
    return what + ": " + std::strerror(error);
}

void CheckOutputFile(const std::string& path, OutputKind kind, const std::string& option) {
    // "-" skips every check.
    if (path == "-")
        return;
    if (path.empty())
        throw CliError(option + ": the file name is empty");
    const fs::path target(path);
    // A trailing slash, ".", or ".." leaves no file name, for example "out/".
    if (target.filename().empty() || target.filename() == "." || target.filename() == "..")
        throw CliError(option + ": " + path + " names a folder, not a file");
    std::error_code error;
    // The error_code overload reports a missing file as not-found instead of throwing.
    const fs::file_status status = fs::status(target, error);
    if (fs::is_directory(status))
        throw CliError(option + ": cannot write " + path + ": it is a folder");
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    if (!fs::exists(folder, error))
        throw CliError(option + ": cannot write " + path + ": the folder " + folder.string() +
                       " does not exist");
    if (!fs::is_directory(folder, error))
        throw CliError(option + ": cannot write " + path + ": " + folder.string() + " is not a folder");
    // Permission bits say nothing for root or on read-only mounts: probe.
    std::string probe = TemporaryTemplate(folder, "probe");
    // Actually creates and then removes a file in the folder, which reflects ownership and
    // read-only mounts.
    const int descriptor = mkstemp(probe.data());
    if (descriptor < 0)
        throw CliError(option + ": " + WithReason("cannot write " + path, errno));
    close(descriptor);
    unlink(probe.c_str());
    // An existing target is replaced only if it is a regular file that starts the way the kind
    // expects, so an unrelated file is never overwritten.
    if (fs::exists(status)) {
        if (!fs::is_regular_file(status))
            throw CliError(option + ": " + path + " is not a regular file; it is left alone");
        if (!HasSignature(path, kind))
            throw CliError(option + ": " + path + " exists and is not " + KindName(kind) +
                           "; it is left alone (remove it or choose another name)");
    }
}

void CheckOutputFolder(const std::string& folder, const std::string& option) {
    if (folder.empty())
        throw CliError(option + ": the folder name is empty");
    std::error_code error;
    if (fs::exists(folder, error) && !fs::is_directory(folder, error))
        throw CliError(option + ": " + folder + " is not a folder");
    // Permission bits say nothing for root or on read-only mounts: probe.
    const fs::path existing = ExistingAncestor(folder);
    std::string probe = TemporaryTemplate(existing, "probe");
    if (!fs::is_directory(existing, error))
        throw CliError(option + ": cannot create " + folder + ": " + existing.string() + " is not a folder");
    if (!mkdtemp(probe.data()))
        throw CliError(option + ": " + WithReason("cannot write to " + folder, errno));
    fs::remove(probe, error);
}

StagedFile::StagedFile(std::string finalPath) : mFinalPath(std::move(finalPath)) {
    const fs::path target(mFinalPath);
    // The temporary file sits in the destination's own folder, so the later rename stays on one
    // filesystem.
    std::string name = TemporaryTemplate(target.has_parent_path() ? target.parent_path() : fs::path("."),
                                         target.filename().string());
    // Creating and registering happen under one lock, so a signal cannot arrive between them and
    // leave an unregistered file behind.
    const std::lock_guard lock(gStagedMutex);
    const int descriptor = mkstemp(name.data());
    if (descriptor < 0)
        throw CliError(WithReason("cannot write " + mFinalPath, errno));
    close(descriptor);
    mPath = name;
    Staged().push_back(mPath);
}

StagedFile::~StagedFile() {
    if (mCommitted)
        return;
    std::error_code error;
    fs::remove(mPath, error);
    Unregister(mPath);
}

void StagedFile::commit() {
    // mkstemp made it 0600; a result gets the permissions of a new file.
    const mode_t mask = umask(0);
    umask(mask);
    chmod(mPath.c_str(), 0666 & ~mask);
    // rename replaces a file already at the final path.
    if (std::rename(mPath.c_str(), mFinalPath.c_str()) != 0)
        throw CliError(WithReason("cannot write " + mFinalPath, errno), kExitFailure);
    mCommitted = true;
    // Erases directly instead of through Unregister, because CommitStaged already holds the
    // non-recursive mutex.
    std::erase(Staged(), mPath);
}

StagedFolder::StagedFolder(std::string destination, Kind kind, bool replace)
    : mDestination(std::move(destination)), mKind(kind), mReplace(replace) {
    std::error_code error;
    fs::path target = fs::absolute(mDestination, error).lexically_normal();
    // Drops the empty file name left by a trailing slash, so "pack/" is treated as "pack".
    if (!target.has_filename()) // "pack/"
        target = target.parent_path();
    // The staging folder is created in the nearest existing ancestor of the destination's parent,
    // since that parent may not exist yet.
    const fs::path existing = ExistingAncestor(target.parent_path().string());
    std::string name = TemporaryTemplate(existing, target.filename().string());
    const std::lock_guard lock(gStagedMutex);
    if (!mkdtemp(name.data()))
        throw CliError(WithReason("cannot write to " + mDestination, errno));
    mPath = name;
    Staged().push_back(mPath);
}

StagedFolder::~StagedFolder() {
    if (mCommitted)
        return;
    std::error_code error;
    fs::remove_all(mPath, error);
    Unregister(mPath);
}

void StagedFolder::commit() {
    std::string error;
    // Export packs go through MergeExportFolder with the replace flag; other kinds go through
    // MoveFilesInto.
    const bool moved = mKind == Kind::ExportPack ? MergeExportFolder(mPath, mDestination, mReplace, error)
                                                 : MoveFilesInto(mPath, mDestination, error);
    if (!moved)
        throw CliError(error, kExitFailure);
    mCommitted = true;
    std::erase(Staged(), mPath);
}

void CommitStaged(const std::vector<StagedFile*>& files, const std::vector<StagedFolder*>& folders) {
    // Folders are committed before files. If a commit throws, the earlier ones stay in place and
    // the rest are removed by their destructors.
    const std::lock_guard lock(gStagedMutex);
    for (StagedFolder* folder : folders)
        folder->commit();
    for (StagedFile* file : files)
        file->commit();
}

} // namespace roomfit::cli
