#pragma once

#include <cstddef>
#include <map>
#include <set>
#include <string>

// The names of the measurements in one export, one file name each. A name
// asked for again gets the suffix "(k)", k counting how often it was asked
// for: Left, Left(2), Left(3). A name that is taken already, such as a
// "Left(2)" the user gave while an earlier "Left" became "Left(2)", moves on to
// the next free k, so that no measurement overwrites another's files. The
// stem is shortened (never inside a UTF-8 character) so that every name fits
// maxBytes.
class ExportNameAssigner {
public:
    explicit ExportNameAssigner(size_t maxBytes) : mMaxBytes(maxBytes) {}

    // The name the measurement called name is exported under.
    std::string Assign(const std::string& name);

private:
    std::string Suffixed(const std::string& name, int count) const;

    size_t mMaxBytes;                  // longest name, in bytes
    std::map<std::string, int> mAsked; // each name asked for, and how often
    std::set<std::string> mTaken;      // every name given out so far
};
