#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace roomfit::cli {

// A progress bar or meter on stderr. On a terminal the line is redrawn in
// place at every show(); in a log (stderr a pipe or a file) a full line is
// written only for the first text, when the fraction reaches a new 10 % step
// (or falls back: the next piece of work), or when kLogInterval has passed, so
// that a log of a long run stays readable.
class ProgressLine {
public:
    static constexpr std::chrono::seconds kLogInterval{5};

    explicit ProgressLine(FILE* stream = stderr);
    ProgressLine(FILE* stream, bool inPlace);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // text without line breaks; fraction of the work done, 0 to 1, or
    // negative when unknown (then only the interval applies).
    void show(const std::string& text, double fraction = -1.0);
    // The same with a printf format for the text.
    void showf(double fraction, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Ends the line; in a log the last text is written if it was held back.
    // The next show() starts afresh.
    void end();

private:
    FILE* rStream;
    bool mInPlace;                                    // redraw with a carriage return
    bool mOpen = false;                               // something shown since the last end()
    size_t mWidth = 0;                                // terminal: length of the text on screen
    std::string mPending;                             // log: the last text not yet written
    std::string mWritten;                             // log: the last line written
    int mStep = -1;                                   // log: 10 % step of the last line written
    std::chrono::steady_clock::time_point mWrittenAt; // log: when the last line was written
};

} // namespace roomfit::cli
