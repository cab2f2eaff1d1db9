/*
 * Loads FIR filter taps from a 24-bit mono WAV, either from a file or from the image of a whole
 * file in memory. When the data is enciphered, both paths fetch the key first. Both then read the
 * header, validate it with CheckHeader and hand the sample bytes to DecodeSamples. DecodeSamples
 * deciphers a copy when given a key and converts each 3-byte sample into a float. Every failure
 * goes through Fail, so the result is empty and status, when given, names the reason.
 */
#include "filters/CLoader.h"

#include "core/SampleConversions.h"
#include "filters/CCrypto.h"
#include "filters/FirFormat.h"
#include "filters/FirKey.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// status may be null, and then the caller learns of a failure only from the empty result.
std::vector<float> Fail(FilterLoadStatus* status, FilterLoadStatus reason) {
    if (status)
        *status = reason;
    return {};
}

// The tests run in this order, and the first to fail is reported. Example: enciphered data of 30
// bytes passes the sample test (10 × 3) but fails with PartialBlock, since 30 % 8 = 6.
FilterLoadStatus CheckHeader(const t_PCM_WAV_HEADER& header, bool encrypted) {
    const uint32_t dataSize = header.dataSize;
    if (header.bitsPerSample != FIR_BITS_PER_SAMPLE)
        return FilterLoadStatus::Not24Bit;
    if (dataSize / FIR_BYTES_PER_SAMPLE > FIR_MAX_SAMPLES)
        return FilterLoadStatus::TooManySamples;
    if (header.numChannels != FIR_CHANNELS)
        return FilterLoadStatus::NotMono;
    if (dataSize == 0)
        return FilterLoadStatus::NoSamples;
    if (dataSize % FIR_BYTES_PER_SAMPLE != 0)
        return FilterLoadStatus::PartialSample;
    if (encrypted && dataSize % FIR_CIPHER_BLOCK_BYTES != 0)
        return FilterLoadStatus::PartialBlock;
    return FilterLoadStatus::Ok;
}

// Deciphers (when asked) and converts the checked sample data.
std::vector<float> DecodeSamples(const CLoader& loader, const uint8_t* data, size_t size, const FirKey* key,
                                 FilterLoadStatus* status) {
    try {
        std::vector<uint8_t> deciphered;
        if (key) {
            // Deciphering works on a copy, so the caller's bytes, such as a file image, stay
            // unchanged. size is never 0 here, so an empty result means the copy could not be
            // allocated.
            deciphered = CCrypto::Decr_chars(data, size, key->data());
            if (deciphered.empty())
                return Fail(status, FilterLoadStatus::NoMemory);
            data = deciphered.data();
        }
        // One tap per 3 bytes; an allocation failure here is caught below.
        std::vector<float> taps(size / FIR_BYTES_PER_SAMPLE);
        loader.Int24ToFloat(data, taps.data(), size);
        if (status)
            *status = FilterLoadStatus::Ok;
        return taps;
    } catch (const std::bad_alloc&) {
        return Fail(status, FilterLoadStatus::NoMemory);
    }
}

// Deleter for the unique_ptr, so the file is closed on every return from the read block.
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

} // namespace

const char* FilterLoadStatusText(FilterLoadStatus status) {
    switch (status) {
    case FilterLoadStatus::Ok:
        return "loaded";
    case FilterLoadStatus::CannotOpen:
        return "cannot open the file";
    case FilterLoadStatus::NotWav:
        return "not a PCM WAV file";
    case FilterLoadStatus::Not24Bit:
        return "not 24 bits per sample";
    case FilterLoadStatus::TooManySamples:
        return "more than 65536 samples";
    case FilterLoadStatus::NotMono:
        return "not a mono file";
    case FilterLoadStatus::NoSamples:
        return "no samples";
    case FilterLoadStatus::PartialSample:
        return "sample data is not a whole number of 24-bit samples";
    case FilterLoadStatus::PartialBlock:
        return "enciphered sample data is not a whole number of 8-byte blocks";
    case FilterLoadStatus::ShortRead:
        return "the file ends inside its sample data";
    case FilterLoadStatus::BadKey:
        return "the filter key setting ROOMFIT_FIR_KEY is malformed";
    case FilterLoadStatus::NoMemory:
        return "out of memory";
    }
    // Reached only for a value outside the named enumerators.
    return "unknown failure";
}

bool CLoader::IsEncrypted(const char* path) const {
    const size_t extension = std::strlen(FIR_EXTENSION);
    const size_t length = path ? std::strlen(path) : 0;
    // A null path counts as length 0 and is never treated as enciphered; "x.fir" qualifies, but
    // ".fir" alone does not.
    return length > extension && std::strcmp(path + length - extension, FIR_EXTENSION) == 0;
}

std::vector<float> CLoader::LoadWavData(const char* path, t_PCM_WAV_HEADER* header,
                                        FilterLoadStatus* status) const {
    return LoadWavData(path, header, IsEncrypted(path), false, status);
}

std::vector<float> CLoader::LoadWavData(const char* path, t_PCM_WAV_HEADER* header, bool encrypted,
                                        bool /*unused*/, FilterLoadStatus* status) const {
    // The key is fetched before the file is opened, so a malformed key reports BadKey even when
    // the file is missing.
    const FirKeyChoice key = encrypted ? ActiveFirKey() : FirKeyChoice{};
    if (encrypted && !key.key)
        return Fail(status, FilterLoadStatus::BadKey);

    std::vector<uint8_t> data;
    {
        const std::unique_ptr<FILE, FileCloser> file(path ? std::fopen(path, "rb") : nullptr);
        if (!file)
            return Fail(status, FilterLoadStatus::CannotOpen);
        if (!ReadWavHeader(file.get(), header))
            return Fail(status, FilterLoadStatus::NotWav);
        if (const FilterLoadStatus check = CheckHeader(*header, encrypted); check != FilterLoadStatus::Ok)
            return Fail(status, check);
        try {
            data.resize(header->dataSize);
        } catch (const std::bad_alloc&) {
            return Fail(status, FilterLoadStatus::NoMemory);
        }
        // Reads dataSize bytes from where reading the header left the file; getting fewer means
        // the data chunk is cut short.
        if (std::fread(data.data(), 1, data.size(), file.get()) != data.size())
            return Fail(status, FilterLoadStatus::ShortRead);
    }
    // The file is closed by now. key is a local that outlives the call, so the pointer into it
    // stays valid.
    return DecodeSamples(*this, data.data(), data.size(), encrypted ? &*key.key : nullptr, status);
}

std::vector<float> CLoader::LoadWavData(bool encrypted, const uint8_t* image, size_t imageSize,
                                        t_PCM_WAV_HEADER* header, FilterLoadStatus* status) const {
    const FirKeyChoice key = encrypted ? ActiveFirKey() : FirKeyChoice{};
    if (encrypted && !key.key)
        return Fail(status, FilterLoadStatus::BadKey);
    if (!ReadWavHeader(image, imageSize, header))
        return Fail(status, FilterLoadStatus::NotWav);
    if (const FilterLoadStatus check = CheckHeader(*header, encrypted); check != FilterLoadStatus::Ok)
        return Fail(status, check);
    const uint64_t offset = header->dataOffset;
    const uint64_t size = header->dataSize;
    // offset and size are added in 64 bits so that large 32-bit header values cannot wrap.
    // Example: offset 44 and size 300 in a 340-byte image give 344, which is a ShortRead.
    if (offset + size > imageSize)
        return Fail(status, FilterLoadStatus::ShortRead);
    return DecodeSamples(*this, image + offset, size_t(size), encrypted ? &*key.key : nullptr, status);
}

void CLoader::Int24ToFloat(const uint8_t* bytes, float* output, size_t byteLength) const {
    for (size_t i = 0; i < byteLength / FIR_BYTES_PER_SAMPLE; ++i)
        Int24_To_Float32Filter(bytes + FIR_BYTES_PER_SAMPLE * i, output + i);
}

std::string CLoader::ConvertToWinPath(const char* source) {
    // A source of fewer than two characters gives an empty result. Example: "C:/a/b" drops "C:"
    // and becomes "\a\b".
    if (source == nullptr || std::strlen(source) < 2)
        return {};
    std::string path(source + 2);
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}
