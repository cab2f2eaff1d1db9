#include "app/cli/ProgressLine.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <unistd.h>

namespace roomfit::cli {

ProgressLine::ProgressLine(FILE* stream) : ProgressLine(stream, isatty(fileno(stream)) != 0) {}

ProgressLine::ProgressLine(FILE* stream, bool inPlace) : rStream(stream), mInPlace(inPlace) {}

ProgressLine::~ProgressLine() {
    end();
}

void ProgressLine::show(const std::string& text, double fraction) {
    if (mInPlace) {
        // Blanks over what is left of a longer previous text.
        std::fprintf(rStream, "\r%s%*s", text.c_str(), int(mWidth > text.size() ? mWidth - text.size() : 0),
                     "");
        std::fflush(rStream);
        mOpen = true;
        mWidth = text.size();
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    const int step = fraction < 0.0 ? -1 : int(std::floor(std::min(fraction, 1.0) * 10.0));
    // A new step; one that falls back is the next piece of work, shown at once too.
    const bool advanced = step >= 0 && step != mStep;
    if (mOpen && !advanced && now - mWrittenAt < kLogInterval) {
        mPending = text == mWritten ? std::string() : text;
        return;
    }
    std::fprintf(rStream, "%s\n", text.c_str());
    std::fflush(rStream);
    mOpen = true;
    mPending.clear();
    mWritten = text;
    if (step >= 0)
        mStep = step;
    mWrittenAt = now;
}

void ProgressLine::showf(double fraction, const char* format, ...) {
    char text[256]; // a line of a terminal; longer texts are cut
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    show(text, fraction);
}

void ProgressLine::end() {
    if (mOpen && mInPlace)
        std::fputc('\n', rStream);
    else if (!mPending.empty())
        std::fprintf(rStream, "%s\n", mPending.c_str());
    std::fflush(rStream);
    mOpen = false;
    mWidth = 0;
    mPending.clear();
    mWritten.clear();
    mStep = -1;
}

} // namespace roomfit::cli
