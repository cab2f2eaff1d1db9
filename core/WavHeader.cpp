/*
 * Moves WAV headers between files or memory and the packed t_PCM_WAV_HEADER. Reading checks the
 * RIFF and WAVE identifiers, then walks the chunk list twice from offset 12, once for the format
 * chunk and once for the data chunk, so their order in the file does not matter. FindTag does the
 * walk on a FILE and FindTagInBuffer does it on memory. Writing takes a header from InitWavHeader,
 * with the sizes set by the caller, and emits its 44 file bytes.
 */
#include "core/WavHeader.h"

#include <algorithm>
#include <cstring>

namespace {

// Packs four characters as a little-endian word, the value Le32 gives for the same four file
// bytes, so identifiers compare as plain integers.
constexpr uint32_t Tag(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 |
           uint32_t(uint8_t(d)) << 24;
}

constexpr uint32_t RIFF_ID = Tag('R', 'I', 'F', 'F');
constexpr uint32_t WAVE_ID = Tag('W', 'A', 'V', 'E');
constexpr uint32_t FORMAT_ID = Tag('f', 'm', 't', ' ');
constexpr uint32_t DATA_ID = Tag('d', 'a', 't', 'a');

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

void PutLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void PutLe16(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Fields 1 to 3 from the first 12 bytes; true when they read "RIFF" and "WAVE".
bool ParseRiffPrefix(const uint8_t* p, t_PCM_WAV_HEADER* header) {
    header->riffId = Le32(p);
    header->riffSize = Le32(p + 4);
    header->waveId = Le32(p + 8);
    return header->riffId == RIFF_ID && header->waveId == WAVE_ID;
}

// Fields 4 to 11 from the 24 bytes starting at the format chunk's header.
void ParseFormatBlock(const uint8_t* p, t_PCM_WAV_HEADER* header) {
    header->fmtId = Le32(p);
    header->fmtSize = Le32(p + 4);
    header->formatTag = Le16(p + 8);
    header->numChannels = Le16(p + 10);
    header->sampleRate = Le32(p + 12);
    header->byteRate = Le32(p + 16);
    header->blockAlign = Le16(p + 20);
    header->bitsPerSample = Le16(p + 22);
}

// riffSize + 8 without 32-bit wrap-around.
uint64_t ChunkLimit(const t_PCM_WAV_HEADER& header) {
    // A riffSize of 0xFFFFFFFF gives 0x100000007 here rather than 7.
    return uint64_t(header.riffSize) + 8;
}

// Chunk walk over a memory buffer. Offsets are 64-bit so a hostile chunk size
// can neither wrap back to an earlier chunk nor jump outside the buffer.
bool FindTagInBuffer(const uint8_t* buffer, size_t length, uint32_t tag, uint64_t limit, uint64_t* bodyOffset,
                     uint32_t* chunkSize) {
    uint64_t offset = 12;
    for (;;) {
        // The offset starts at 12 and grows by at least 8 each step, adding 32-bit sizes to a
        // 64-bit value, so the loop ends and no header is read past length.
        if (offset >= limit || offset + 8 > length)
            return false;
        const uint32_t id = Le32(buffer + offset);
        const uint32_t size = Le32(buffer + offset + 4);
        offset += 8;
        if (id == tag) {
            *bodyOffset = offset;
            *chunkSize = size;
            return true;
        }
        offset += size;
    }
}

} // namespace

bool FindTag(FILE* file, uint32_t tag, uint32_t* offset, uint32_t limit, uint32_t* chunkSize) {
    uint32_t lastId = 0;
    uint32_t lastSize = 0;
    // 64-bit position: every step moves forward by at least 8 bytes and a
    // position past 4 GiB fails, so the walk always ends.
    uint64_t position = *offset;
    // lastSize starts at 0, so the first pass reads the header at *offset itself; each later pass
    // adds the previous body size to reach the next header.
    while (lastId != tag) {
        position += lastSize;
        // The second test keeps the body offset, 8 bytes further on, within the 32-bit *offset.
        if (position >= limit || position > UINT32_MAX - 8)
            return false;
        if (fseeko(file, off_t(position), SEEK_SET) != 0)
            return false;
        uint8_t bytes[8];
        if (fread(bytes, 1, 4, file) != 4)
            return false;
        position += 4;
        if (fread(bytes + 4, 1, 4, file) != 4)
            return false;
        position += 4;
        lastId = Le32(bytes);
        lastSize = Le32(bytes + 4);
    }
    *offset = uint32_t(position);
    if (chunkSize)
        *chunkSize = lastSize;
    return true;
}

bool ReadWavHeader(FILE* file, t_PCM_WAV_HEADER* header) {
    uint8_t prefix[12];
    if (fread(prefix, 1, sizeof prefix, file) != sizeof prefix || !ParseRiffPrefix(prefix, header))
        return false;
    // The limit saturates: a riffSize near 4 GiB must not wrap to a tiny limit.
    const uint32_t limit = uint32_t(std::min<uint64_t>(ChunkLimit(*header), UINT32_MAX));

    uint32_t offset = 12;
    if (!FindTag(file, FORMAT_ID, &offset, limit))
        return false;
    // offset is the format body; stepping back 8 reaches the chunk header, and 24 bytes from there
    // cover its identifier, its size and the 16 basic format bytes.
    if (offset < 8 || fseeko(file, off_t(offset - 8), SEEK_SET) != 0)
        return false;
    uint8_t format[24];
    if (fread(format, 1, sizeof format, file) != sizeof format)
        return false;
    ParseFormatBlock(format, header);

    // The data search starts again at the first chunk, so data before the format chunk is found
    // too; this FindTag leaves the file at the data body.
    offset = 12;
    uint32_t size = 0;
    if (!FindTag(file, DATA_ID, &offset, limit, &size))
        return false;
    header->dataId = DATA_ID;
    header->dataSize = size;
    header->dataOffset = offset;
    return true;
}

bool ReadWavHeader(const uint8_t* buffer, size_t length, t_PCM_WAV_HEADER* header) {
    // 48 bytes is the smallest buffer accepted.
    if (buffer == nullptr || length < 48)
        return false;
    if (!ParseRiffPrefix(buffer, header))
        return false;
    const uint64_t limit = ChunkLimit(*header);

    uint64_t body = 0;
    uint32_t size = 0;
    if (!FindTagInBuffer(buffer, length, FORMAT_ID, limit, &body, &size))
        return false;
    // The 24 bytes from the format chunk's header must lie within the buffer.
    if (body - 8 + 24 > length)
        return false;
    ParseFormatBlock(buffer + body - 8, header);

    // body must also fit the 32-bit dataOffset.
    if (!FindTagInBuffer(buffer, length, DATA_ID, limit, &body, &size) || body > UINT32_MAX)
        return false;
    header->dataId = DATA_ID;
    header->dataSize = size;
    header->dataOffset = uint32_t(body);
    return true;
}

void InitWavHeader(t_PCM_WAV_HEADER* header, uint32_t sampleRate, uint16_t numChannels,
                   uint16_t bytesPerSample) {
    // Example: 48000 Hz, one channel and 3 bytes give byteRate 144000, blockAlign 3 and 24 bits.
    std::memset(header, 0, sizeof *header);
    header->riffId = RIFF_ID;
    // 36 is 44 minus 8, the size of a file with no data yet; dataOffset 44 is where samples follow
    // this header.
    header->riffSize = 36;
    header->waveId = WAVE_ID;
    header->fmtId = FORMAT_ID;
    header->fmtSize = 16;
    header->formatTag = 1;
    header->numChannels = numChannels;
    header->sampleRate = sampleRate;
    header->byteRate = sampleRate * numChannels * bytesPerSample;
    header->blockAlign = uint16_t(numChannels * bytesPerSample);
    header->bitsPerSample = uint16_t(8 * bytesPerSample);
    header->dataId = DATA_ID;
    header->dataSize = 0;
    header->dataOffset = 44;
}

bool WriteWavHeader(FILE* file, const t_PCM_WAV_HEADER& header) {
    // Written field by field rather than as the struct, so the bytes are little-endian on any host
    // and the in-memory dataOffset stays out.
    uint8_t bytes[44];
    PutLe32(bytes, header.riffId);
    PutLe32(bytes + 4, header.riffSize);
    PutLe32(bytes + 8, header.waveId);
    PutLe32(bytes + 12, header.fmtId);
    PutLe32(bytes + 16, header.fmtSize);
    PutLe16(bytes + 20, header.formatTag);
    PutLe16(bytes + 22, header.numChannels);
    PutLe32(bytes + 24, header.sampleRate);
    PutLe32(bytes + 28, header.byteRate);
    PutLe16(bytes + 32, header.blockAlign);
    PutLe16(bytes + 34, header.bitsPerSample);
    PutLe32(bytes + 36, header.dataId);
    PutLe32(bytes + 40, header.dataSize);
    return fwrite(bytes, 1, sizeof bytes, file) == sizeof bytes;
}
