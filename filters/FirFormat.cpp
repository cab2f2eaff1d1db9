/*
 * Encodes and writes ".fir" filter files. Taps are checked for a valid count, converted to packed
 * 24-bit samples and enciphered as a whole. They are then written after a WAV header sized for
 * them. A write or close that fails removes the file.
 */
#include "filters/FirFormat.h"

#include "core/FileHelpers.h"
#include "core/SampleConversions.h"
#include "filters/CCrypto.h"

#include <new>

t_PCM_WAV_HEADER MakeFirHeader(uint32_t sampleRate, size_t taps) {
    t_PCM_WAV_HEADER header;
    InitWavHeader(&header, sampleRate, FIR_CHANNELS, FIR_BYTES_PER_SAMPLE);
    // For 4096 taps the data is 12288 bytes, which makes riffSize 12332.
    const uint32_t dataBytes = uint32_t(taps * FIR_BYTES_PER_SAMPLE);
    header.riffSize = dataBytes + uint32_t(FIR_HEADER_BYTES);
    header.dataSize = dataBytes;
    return header;
}

bool IsValidFirTapCount(size_t taps) {
    // Taps times three bytes must fill whole 8-byte cipher blocks, so for example 1000 taps (3000
    // bytes) are refused.
    return taps > 0 && taps <= FIR_MAX_SAMPLES && taps * FIR_BYTES_PER_SAMPLE % FIR_CIPHER_BLOCK_BYTES == 0;
}

std::vector<uint8_t> EncodeFirSampleData(const double* taps, size_t count, const FirKey& key) {
    if (!IsValidFirTapCount(count))
        return {};
    std::vector<uint8_t> bytes(count * FIR_BYTES_PER_SAMPLE);
    DoubleTo24bit(taps, count, bytes.data());
    // The buffer length is a multiple of the block size here, which the count check above ensures.
    En_uchars_inplace(bytes.data(), bytes.size(), key.data());
    return bytes;
}

FirWriteResult WriteFirFile(const char* path, uint32_t sampleRate, const double* taps, size_t count,
                            const FirKey& key) {
    // The count is checked before any allocation or open, so a bad length leaves no file behind.
    if (!IsValidFirTapCount(count))
        return FirWriteResult::BadLength;
    std::vector<uint8_t> data;
    try {
        data = EncodeFirSampleData(taps, count, key);
    } catch (const std::bad_alloc&) {
        return FirWriteResult::NoMemory;
    }
    FILE* file = std::fopen(path, "w+b");
    if (file == nullptr)
        return FirWriteResult::CannotOpen;
    // The sample data is written only after the header was written in full.
    const bool written = WriteWavHeader(file, MakeFirHeader(sampleRate, count)) &&
                         std::fwrite(data.data(), 1, data.size(), file) == data.size();
    // A failed close can lose buffered data just as a short write does.
    const bool closed = std::fclose(file) == 0;
    if (written && closed)
        return FirWriteResult::Ok;
    DeleteFileAtPath(path);
    return FirWriteResult::ShortWrite;
}
