/*
 * Opens a PCM WAV file with ReadWavHeader, then walks its RIFF chunks to the format chunk, which
 * fills the stream description and, for extensible headers with a speaker mask, the channel
 * layout. open must succeed before lengthInBytes or read return data, since both check mIsOpen.
 * packetCount is cut to the bytes the file really holds. read seeks to the data offset that open
 * recorded and fills mRawData. rawData calls read anew on every call and copies all but the first
 * six bytes. close drops the handle, the cookie and the open flag, and the destructor calls it.
 */
#include "audio/MacAudioFile.h"

#include "control/SystemLog.h"
#include "core/WavHeader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

constexpr uint32_t kFormatChunkId = 0x20746D66; // "fmt " as a little-endian word
constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;
constexpr uint16_t kWaveFormatExtensible = 0xFFFE;
// The canonical chunk holds tag, channels, rate, byte rate, block align and bits in 16 bytes. The
// extensible form adds the extra-size word, valid bits, channel mask and a 16-byte sub-format, 40
// bytes in all, so the mask sits at 20 and the sub-format at 24.
constexpr size_t kPlainFormatSize = 16;
constexpr size_t kExtensibleFormatSize = 40;

// Bytes 2 to 15 of the KSDATAFORMAT_SUBTYPE GUIDs; bytes 0 and 1 hold the format tag.
constexpr uint8_t kSubFormatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                            0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Reads little-endian values byte by byte, so the result does not depend on the host's byte order.
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

MacAudioFile::MacAudioFile() = default;

MacAudioFile::MacAudioFile(const std::string& path) : mPath(path) {}

MacAudioFile::~MacAudioFile() {
    close();
}

int32_t MacAudioFile::open() {
    if (mPath.empty())
        return kOpenNoPath;
    // A NUL inside the string would shorten the name fopen sees, so such a path is refused. Both
    // checks run before close, so a rejected call leaves an already open file as it was.
    if (mPath.find('\0') != std::string::npos)
        return kOpenBadLocation;
    close();

    std::unique_ptr<FILE, FileCloser> file(std::fopen(mPath.c_str(), "rb"));
    t_PCM_WAV_HEADER header;
    if (!file || !ReadWavHeader(file.get(), &header))
        return kOpenCannotOpen;
    // The handle takes ownership of the FILE. packetCount stays 0 until the format is known,
    // because it is divided by the block size.
    mAudioFile = {std::move(file), header.dataOffset, 0};
    mIsOpen = true;

    // On a format failure packetCount is still 0, so lengthInBytes returns 0 even though the file
    // stays open.
    if (const int32_t result = readFormat(header.riffSize); result != kOpenOk)
        return result;
    // A data chunk may claim more than the file holds; only what is there counts.
    FILE* f = mAudioFile.file.get();
    // If the seek or ftello fails the size is -1, which the next line counts as no bytes present.
    const off_t fileSize = fseeko(f, 0, SEEK_END) == 0 ? ftello(f) : -1;
    const uint64_t present = fileSize > off_t(header.dataOffset) ? uint64_t(fileSize) - header.dataOffset : 0;
    // Example: data at offset 44, a file of 1044 bytes and a header claiming 4000 gives 1000
    // bytes; with a 3-byte block that is 333 packets. readFormat's block-align check ensures the
    // divisor is at least 1.
    mAudioFile.packetCount = std::min<uint64_t>(header.dataSize, present) / mFormat.mBytesPerPacket;
    return kOpenOk; // PCM WAV files carry no magic cookie
}

int32_t MacAudioFile::readFormat(uint32_t riffSize) {
    FILE* f = mAudioFile.file.get();
    // The search starts at byte 12, past the RIFF header and the WAVE word. It ends at the
    // declared RIFF size plus its 8-byte header, capped at 32 bits so a size near the maximum
    // cannot wrap.
    const uint32_t limit = uint32_t(std::min<uint64_t>(uint64_t(riffSize) + 8, UINT32_MAX));
    uint32_t offset = 12;
    uint32_t size = 0;
    if (!FindTag(f, kFormatChunkId, &offset, limit, &size) || size < kPlainFormatSize)
        return kOpenNoFormat;
    uint8_t chunk[kExtensibleFormatSize] = {};
    // At most 40 bytes are read; a longer chunk is cut, and a 16- or 18-byte one leaves the rest
    // of the buffer zero.
    const size_t wanted = std::min<size_t>(size, sizeof chunk);
    if (std::fread(chunk, 1, wanted, f) != wanted)
        return kOpenNoFormat;

    uint16_t tag = Le16(chunk);
    const uint16_t channels = Le16(chunk + 2);
    const uint32_t rate = Le32(chunk + 4);
    const uint16_t blockAlign = Le16(chunk + 12);
    const uint16_t bits = Le16(chunk + 14);
    uint32_t channelMask = 0;
    // The real tag of an extensible header is in the first two sub-format bytes, and the other 14
    // must match the table, or the format is refused.
    if (tag == kWaveFormatExtensible) {
        if (wanted < kExtensibleFormatSize || std::memcmp(chunk + 26, kSubFormatGuidTail, 14) != 0)
            return kOpenNoFormat;
        channelMask = Le32(chunk + 20);
        tag = Le16(chunk + 24);
    }
    const bool isFloat = tag == kWaveFormatFloat;
    // Block align must be channels times whole bytes per sample. For example, 2 channels of 24
    // bits need 2 * 3 = 6, and 20-bit samples round up to 3 bytes.
    if ((tag != kWaveFormatPcm && !isFloat) || channels == 0 || bits == 0 ||
        blockAlign != uint32_t(channels) * ((bits + 7u) / 8u))
        return kOpenNoFormat;

    mFormat = {};
    mFormat.mSampleRate = double(rate);
    mFormat.mFormatID = kAudioFormatLinearPCM;
    // WAV stores 8-bit PCM unsigned, so only wider integer samples are marked signed.
    mFormat.mFormatFlags =
        isFloat ? kAudioFormatFlagIsFloat : (bits > 8 ? kAudioFormatFlagIsSignedInteger : 0u);
    if (bits % 8 == 0)
        mFormat.mFormatFlags |= kAudioFormatFlagIsPacked;
    mFormat.mBytesPerPacket = blockAlign;
    mFormat.mFramesPerPacket = 1;
    mFormat.mBytesPerFrame = blockAlign;
    mFormat.mChannelsPerFrame = channels;
    mFormat.mBitsPerChannel = bits;

    // Only the extensible header names the speakers; without it a file has no layout.
    mChannelLayout = {};
    // A mono file gets no layout even when its header carries a mask.
    if (channels > 1 && channelMask != 0)
        mChannelLayout = {kAudioChannelLayoutTag_UseChannelBitmap, channelMask, 0};
    return kOpenOk;
}

int32_t MacAudioFile::close() {
    if (mIsOpen) {
        // Resetting the handle destroys its unique_ptr, which closes the FILE through FileCloser.
        // A second close finds mIsOpen false and does nothing.
        mAudioFile = {};
        mCookie = {};
        mIsOpen = false;
    }
    return 0;
}

uint32_t MacAudioFile::lengthInBytes() const {
    if (!mIsOpen || mFormat.mFramesPerPacket == 0)
        return 0;
    // Example: 24-bit mono with 1000 packets gives 3 * 1000 = 3000 bytes. The product is formed in
    // 64 bits and then narrowed to 32.
    const uint64_t length =
        uint64_t(mFormat.mBitsPerChannel / 8) * (mAudioFile.packetCount / mFormat.mFramesPerPacket);
    return uint32_t(length);
}

int32_t MacAudioFile::read() {
    const uint32_t length = lengthInBytes();
    mRawData.assign(length, 0);

    int32_t error = 0;
    FILE* f = mAudioFile.file.get();
    // errno is cleared first so that a short fread which sets no errno is reported as EIO rather
    // than as a stale code.
    errno = 0;
    if (!mIsOpen)
        error = EBADF;
    else if (length > 0 && (fseeko(f, off_t(mAudioFile.dataOffset), SEEK_SET) != 0 ||
                            std::fread(mRawData.data(), 1, length, f) != length))
        error = errno != 0 ? errno : EIO; // EIO: the file ended early
    if (error != 0) {
        SystemLog("err while reading = %d", error);
        // The block keeps its size after a failure, so rawData then still returns length - 6 zero
        // bytes.
        std::fill(mRawData.begin(), mRawData.end(), uint8_t(0));
    }
    return error;
}

std::vector<uint8_t> MacAudioFile::rawData() {
    read();
    constexpr size_t kSkippedBytes = 6; // the first two samples of a 24-bit mono file
    // A read that yields 6 bytes or fewer, including a closed file, gives an empty vector.
    if (mRawData.size() <= kSkippedBytes)
        return {};
    return std::vector<uint8_t>(mRawData.begin() + kSkippedBytes, mRawData.end());
}
