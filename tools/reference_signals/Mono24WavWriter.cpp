/*
 * Checks that each sample is a whole number from -kInt24FullScale to kInt24Max, packs the samples
 * to three bytes apiece, then writes a canonical header and the data; a file that cannot be opened
 * or fully written gives false.
 */
#include "tools/reference_signals/Mono24WavWriter.h"

#include "core/SampleConversions.h"
#include "core/SampleScales.h"
#include "core/WavHeader.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

bool WriteMono24Wav(const std::string& path, uint32_t sampleRate, const std::vector<double>& samples) {
    for (double v : samples)
        if (v != std::trunc(v) || v < -kInt24FullScale || v > kInt24Max)
            throw std::out_of_range("sample is not a 24-bit integer");
    std::vector<uint8_t> bytes(samples.size() * 3);
    DoubleTo24bit(samples.data(), samples.size(), bytes.data());

    t_PCM_WAV_HEADER header;
    InitWavHeader(&header, sampleRate, 1, 3);
    header.dataSize = uint32_t(bytes.size());
    // The RIFF size counts all bytes after its own eight: the header's remaining 36 plus the data.
    header.riffSize = 36 + header.dataSize;

    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "wb"), &std::fclose);
    if (!file || !WriteWavHeader(file.get(), header))
        return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return false;
    return std::fclose(file.release()) == 0;
}
