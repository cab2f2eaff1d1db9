/*
 * Implements GrowingWav. The constructor opens the file or takes stdout and writes a header at
 * once. Append converts each batch of floats to packed 24-bit samples and writes them; for a file
 * it then seeks back, rewrites the header with the new sizes and returns to the end. A stream
 * keeps the unknown sizes it started with, since stdout cannot seek. The object closes only the
 * files it opened, never stdout.
 */
#include "app/cli/GrowingWav.h"

#include "app/cli/CliCommand.h"
#include "app/cli/CliOutputs.h"
#include "core/SampleConversions.h"
#include "core/WavHeader.h"

#include <cerrno>
#include <limits>
#include <unistd.h>

namespace roomfit::cli {

namespace {
constexpr uint32_t kUnknownSize = 0xFFFFFFFF;
// The 44-byte PCM header; the RIFF size counts the bytes after its first 8.
constexpr uint32_t kHeaderBytes = 44;
} // namespace

GrowingWav::GrowingWav(const std::string& path, uint32_t sampleRate)
    : mPath(path), mStream(path == "-"), mSampleRate(sampleRate) {
    if (mStream && isatty(STDOUT_FILENO))
        throw CliError("will not write a WAV stream to a terminal; redirect stdout or name a file");
    mFile = mStream ? stdout : std::fopen(path.c_str(), "wb");
    if (!mFile)
        throw CliError(WithReason("cannot write " + path, errno));
    writeHeader(mStream ? kUnknownSize : 0);
}

GrowingWav::~GrowingWav() {
    if (mFile && !mStream)
        std::fclose(mFile);
}

void GrowingWav::writeHeader(uint32_t dataSize) {
    t_PCM_WAV_HEADER header;
    InitWavHeader(&header, mSampleRate, 1, 3);
    header.dataSize = dataSize;
    // For a file, the RIFF size is 36 plus the data: 1000 frames give 3000 data bytes and 3036.
    header.riffSize = dataSize == kUnknownSize ? kUnknownSize : kHeaderBytes - 8 + dataSize;
    // errno is cleared so a stale value is not reported; EIO is used when the failing call set
    // none.
    errno = 0;
    if (!WriteWavHeader(mFile, header) || std::fflush(mFile) != 0)
        throw CliError(WithReason("cannot write " + mPath, errno ? errno : EIO), kExitFailure);
}

void GrowingWav::append(std::span<const float> samples) {
    if (samples.empty())
        return;
    // A WAV file holds at most 4 GiB of samples.
    if ((mFrames + samples.size()) * 3 > std::numeric_limits<uint32_t>::max() - kHeaderBytes)
        throw CliError(mPath + ": a WAV file cannot hold more", kExitFailure);
    // Both buffers are members reused across calls, so steady appends keep their capacity instead
    // of allocating each time.
    mScratch.assign(samples.begin(), samples.end());
    mPacked.resize(samples.size() * 3);
    ArrFloat32_To_Int24(mScratch.data(), mPacked.data(), mScratch.size());
    errno = 0;
    bool ok = std::fwrite(mPacked.data(), 1, mPacked.size(), mFile) == mPacked.size();
    mFrames += samples.size();
    if (ok && !mStream)
        ok = std::fseek(mFile, 0, SEEK_SET) == 0;
    if (ok && !mStream) {
        writeHeader(uint32_t(mFrames * 3));
        ok = std::fseek(mFile, 0, SEEK_END) == 0;
    }
    if (ok)
        ok = std::fflush(mFile) == 0;
    if (!ok)
        throw CliError(WithReason("cannot write " + mPath, errno ? errno : EIO), kExitFailure);
}

void GrowingWav::discard() {
    // Streams and an already discarded file are left alone, so discard may be called twice.
    if (mStream || !mFile)
        return;
    std::fclose(mFile);
    mFile = nullptr;
    std::remove(mPath.c_str());
}

} // namespace roomfit::cli
