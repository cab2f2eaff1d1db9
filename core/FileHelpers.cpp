#include "core/FileHelpers.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The 41 characters that may not appear in a file name.
const char INVALID_CHARACTERS[41] = {
    '"',    '<',    '>',    '|',    '\x00', '\x01', '\x02', '\x03', '\x04', '\x05', '\x06',
    '\x07', '\x08', '\x09', '\x0A', '\x0B', '\x0C', '\x0D', '\x0E', '\x0F', '\x10', '\x11',
    '\x12', '\x13', '\x14', '\x15', '\x16', '\x17', '\x18', '\x19', '\x1A', '\x1B', '\x1C',
    '\x1D', '\x1E', '\x1F', ':',    '*',    '?',    '\\',   '/',
};

bool WriteAll(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

bool CopyContents(int in, int out) {
    char block[65536];
    for (;;) {
        const ssize_t got = read(in, block, sizeof block);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        if (!WriteAll(out, block, got))
            return false;
    }
}

} // namespace

bool CopyFileToPath(const char* sourcePath, const char* destinationPath, bool /*flag*/) {
    const int in = open(sourcePath, O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return false;
    // O_EXCL makes "nothing there yet" and the creation one step: an existing
    // file, folder or link is never overwritten.
    const int out = open(destinationPath, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (out < 0) {
        close(in);
        return false;
    }
    bool ok = CopyContents(in, out);
    ok = (close(out) == 0) && ok;
    close(in);
    if (!ok)
        unlink(destinationPath); // no half-written copy is left behind
    return ok;
}

bool CreateFolder(const char* path) {
    mkdir(path, 0777);
    struct stat info {};
    return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

void DeleteFileAtPath(const char* path) {
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path), ignored);
}

void ReplaceInvalidFileNameChars(char* text, char replacement) {
    // NUL is in the table but ends the text, so only the other 40 can match.
    for (char* c = text; *c != '\0'; ++c) {
        if (std::memchr(INVALID_CHARACTERS, *c, sizeof INVALID_CHARACTERS) != nullptr)
            *c = replacement;
    }
}
