#include "control/FilterManager.h"

#include "core/ResourceFolder.h"
#include "core/SampleScales.h"
#include "core/WavFileIo.h"

#include <cstdint>
#include <filesystem>

int32_t FilterManager::setupAfterLaunch() {
    return loadFlatFilters();
}

int32_t FilterManager::loadFlatFilters() {
    for (std::vector<double>* filter : {&m44FlatFilter, &m48FlatFilter}) {
        filter->assign(kFlatFilterLength, 0.0);
        filter->front() = kFlatFilterTap;
    }
    return 0;
}

const double* FilterManager::get44FlatFilter() const {
    return m44FlatFilter.empty() ? nullptr : m44FlatFilter.data();
}

const double* FilterManager::get48FlatFilter() const {
    return m48FlatFilter.empty() ? nullptr : m48FlatFilter.data();
}

RawAudioFileStruct FilterManager::tsi() {
    RawAudioFileStruct record;
    getRawBytesFromAudioFile("tsi48.wav", &record);
    return record;
}

RawAudioFileStruct FilterManager::timeWindow() {
    RawAudioFileStruct record;
    getRawBytesFromAudioFile("050_40Hz.wav", &record);
    return record;
}

RawAudioFileStruct FilterManager::testSignal() {
    RawAudioFileStruct record;
    getRawBytesFromAudioFile("ts.wav", &record);
    return record;
}

void FilterManager::getRawBytesFromAudioFile(const std::string& fileName, RawAudioFileStruct* dataStruct) {
    *dataStruct = {};
    WavChannel file;
    std::string error;
    if (!ReadWavChannel((std::filesystem::path(ResourceFolder()) / fileName).string(), 0, SIZE_MAX, file,
                        error))
        return;
    // Anything but 24-bit integer mono would hand the analysis a signal of
    // garbage, so it gets no signal (and fails cleanly).
    if (file.bitsPerSample != 24 || file.channels != 1 || file.isFloat)
        return;
    constexpr size_t kSkippedSamples = 2; // the reference files' first two samples are not signal
    const size_t count = file.samples.size();
    if (count <= kSkippedSamples)
        return;

    // The values from the third sample on, then two zeros. A 24-bit sample read
    // as a float (scaled by 2^-23) is exact, and so is scaling it back.
    dataStruct->mData.assign(count, 0.0);
    for (size_t i = kSkippedSamples; i < count; ++i)
        dataStruct->mData[i - kSkippedSamples] = double(file.samples[i]) * kInt24FullScale;
    dataStruct->mNumBytes = uint64_t(count) * 3 - 4;
    dataStruct->mNumSamples = count;
    dataStruct->mDataSize = uint32_t(8 * count);
}
