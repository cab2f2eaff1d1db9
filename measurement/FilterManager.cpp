/*
 * Supplies two flat filters, each a single kFlatFilterTap followed by zeros, and loads the
 * resource files tsi48.wav, 050_40Hz.wav and ts.wav as records of double samples. Until
 * loadFlatFilters has run, both flat-filter getters return null.
 */
#include "measurement/FilterManager.h"

#include "audio/MacAudioFile.h"
#include "core/ResourceFolder.h"
#include "core/SampleConversions.h"

#include <algorithm>
#include <filesystem>

FilterManager::FilterManager(Engine* engine) : rEngine(engine) {}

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
    MacAudioFile file((std::filesystem::path(ResourceFolder()) / fileName).string());
    if (file.open() != MacAudioFile::kOpenOk)
        return;
    const std::vector<uint8_t> bytes = file.rawData();
    if (bytes.empty())
        return;
    // The bytes are converted as packed 24-bit samples: anything else would hand
    // the analysis a signal of garbage, so it gets no signal (and fails cleanly).
    const AudioStreamDescription& format = *file.format();
    if (format.mBitsPerChannel != 24 || format.mChannelsPerFrame != 1 ||
        (format.mFormatFlags & kAudioFormatFlagIsFloat) != 0)
        return;

    const uint64_t length = file.lengthInBytes();
    // This is the frame count: the byte length over the frame size, with the channel count fixed
    // at 1 by the check above.
    const uint64_t count = length / format.mBytesPerFrame / format.mChannelsPerFrame;
    dataStruct->mData.assign(count, 0.0);
    // The reader skips the first two samples, so the last two values stay zero.
    Int24Arr_To_Double64(bytes.data(), dataStruct->mData.data(), std::min<uint64_t>(bytes.size() / 3, count),
                         1);
    dataStruct->mNumBytes = length - 4;
    dataStruct->mNumSamples = count;
    // The data size is eight bytes per double sample, stored in 32 bits.
    dataStruct->mDataSize = uint32_t(8 * count);
}
