#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

// The canonical 44-byte PCM WAV header followed by one in-memory field.
// Multi-byte fields hold host values; identifiers hold the four file bytes
// read as a little-endian word.
#pragma pack(push, 1)
struct t_PCM_WAV_HEADER {
    uint32_t riffId;        // "RIFF"
    uint32_t riffSize;      // file length minus 8
    uint32_t waveId;        // "WAVE"
    uint32_t fmtId;         // "fmt "
    uint32_t fmtSize;       // 16 when written
    uint16_t formatTag;     // 1 (integer PCM) when written
    uint16_t numChannels;   // interleaved channels
    uint32_t sampleRate;    // frames per second
    uint32_t byteRate;      // sampleRate * numChannels * bytes per sample
    uint16_t blockAlign;    // numChannels * bytes per sample
    uint16_t bitsPerSample; // 8 * bytes per sample
    uint32_t dataId;        // "data"
    uint32_t dataSize;      // sample bytes in the data chunk
    uint32_t dataOffset;    // in memory only: offset of the first sample byte
};
#pragma pack(pop)

static_assert(sizeof(t_PCM_WAV_HEADER) == 48, "t_PCM_WAV_HEADER must be exactly 48 bytes");
static_assert(offsetof(t_PCM_WAV_HEADER, dataOffset) == 44, "the file part of the header is 44 bytes");

// Reads and checks the header of a WAV file positioned at its start. On
// success the file position is the first byte of the data chunk's body.
bool ReadWavHeader(FILE* file, t_PCM_WAV_HEADER* header);

// The same for a whole file held in memory; on success header->dataOffset is
// the index of the first sample byte. Never reads outside [buffer, buffer + length).
bool ReadWavHeader(const uint8_t* buffer, size_t length, t_PCM_WAV_HEADER* header);

// Walks the chunks of a RIFF file from *offset (where the next chunk header is
// expected) until a chunk with the identifier tag; limit is riffSize + 8. On
// success *offset and the file position are at the chunk's body.
bool FindTag(FILE* file, uint32_t tag, uint32_t* offset, uint32_t limit, uint32_t* chunkSize = nullptr);

// Fills a header for integer PCM output; the caller sets riffSize and dataSize.
void InitWavHeader(t_PCM_WAV_HEADER* header, uint32_t sampleRate, uint16_t numChannels,
                   uint16_t bytesPerSample);

// Writes the 44 file bytes of the header, little-endian. Returns false on a short write.
bool WriteWavHeader(FILE* file, const t_PCM_WAV_HEADER& header);
