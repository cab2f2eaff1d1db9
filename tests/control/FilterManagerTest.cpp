/*
 * Tests the FilterManager loader and flat filters against WAV files written into a temporary
 * folder, which ROOMFIT_RESOURCES points at for each test's lifetime. A 24-bit mono file must come
 * back as doubles, with the first two samples dropped and two zeros at the end; any other file
 * must leave a cleared record. Bundled records are loaded into a new array on each request. The
 * flat filters appear only after setup.
 */
#include "control/FilterManager.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

using namespace roomfit::test;

namespace {

// Points the resource folder at a temporary folder for one test.
class ResourceFolderOverride {
public:
    // Keeps any previous value so the destructor can put it back; an unset variable is restored as
    // unset, so later tests see the environment they started with.
    explicit ResourceFolderOverride(const std::string& folder) {
        if (const char* old = std::getenv("ROOMFIT_RESOURCES"))
            mOld = old;
        setenv("ROOMFIT_RESOURCES", folder.c_str(), 1);
    }
    ~ResourceFolderOverride() {
        if (mOld)
            setenv("ROOMFIT_RESOURCES", mOld->c_str(), 1);
        else
            unsetenv("ROOMFIT_RESOURCES");
    }

private:
    std::optional<std::string> mOld;
};

// Values stay in the signed 24-bit range, -8388608 to 8388607. For example, i = 1 gives 7919 -
// 8388608 = -8380689, and the step of 7919 keeps neighbouring values far apart.
std::vector<int32_t> SignedRamp(size_t count) {
    std::vector<int32_t> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = int32_t((i * 7919) % 16777216) - 8388608;
    return samples;
}

void ExpectEmpty(const RawAudioFileStruct& record) {
    EXPECT_TRUE(record.mData.empty());
    EXPECT_EQ(record.mDataSize, 0u);
    EXPECT_EQ(record.mNumBytes, 0u);
    EXPECT_EQ(record.mNumSamples, 0u);
}

TEST(FilterManagerLoader, DropsTheFirstTwoSamplesAndEndsWithTwoZeros) {
    TempDir dir;
    ResourceFolderOverride resources(dir.path().string());
    const std::vector<int32_t> samples = SignedRamp(1000);
    WriteFileBytes(dir.path() / "signal.wav", CanonicalWav(1, 96000, 24, Pack24(samples)));

    RawAudioFileStruct record;
    record.mNumBytes = 12345; // stale content must not survive
    FilterManager::getRawBytesFromAudioFile("signal.wav", &record);

    // There are still a thousand values although two samples are dropped. The expected sizes are
    // mDataSize 8000 for 1000 doubles, and mNumBytes 2996, four less than the 3000 data bytes.
    ASSERT_EQ(record.mData.size(), 1000u);
    EXPECT_EQ(record.mNumSamples, 1000u);
    EXPECT_EQ(record.mDataSize, 8000u);
    EXPECT_EQ(record.mNumBytes, 2996u);
    for (size_t i = 0; i < 998; ++i)
        ASSERT_EQ(record.mData[i], double(samples[i + 2])) << "value " << i;
    EXPECT_EQ(record.mData[998], 0.0);
    EXPECT_EQ(record.mData[999], 0.0);
}

TEST(FilterManagerLoader, GivesAnEmptyRecordForAnythingButA24BitMonoFile) {
    TempDir dir;
    ResourceFolderOverride resources(dir.path().string());
    const std::vector<int32_t> samples = SignedRamp(1000);
    // Each file breaks one requirement: two channels, a 16-bit header over 24-bit data, only two
    // samples, or no WAV at all. A missing file is tried as well.
    WriteFileBytes(dir.path() / "stereo.wav", CanonicalWav(2, 96000, 24, Pack24(samples)));
    WriteFileBytes(dir.path() / "16bit.wav", CanonicalWav(1, 96000, 16, Pack24(samples)));
    WriteFileBytes(dir.path() / "two.wav", CanonicalWav(1, 96000, 24, Pack24({5, 6})));
    WriteFileBytes(dir.path() / "text.wav", {'n', 'o'});

    for (const char* name : {"missing.wav", "stereo.wav", "16bit.wav", "two.wav", "text.wav"}) {
        SCOPED_TRACE(name);
        RawAudioFileStruct record;
        // Three stale values must be cleared, not kept, when loading fails.
        record.mData.assign(3, 1.0);
        FilterManager::getRawBytesFromAudioFile(name, &record);
        ExpectEmpty(record);
    }
}

TEST(FilterManagerLoader, EveryRequestLoadsAFreshArray) {
    // tsi returns a record by value. The two loads must own separate arrays with equal contents,
    // so that changing one leaves the other as it was.
    RawAudioFileStruct first = FilterManager::tsi();
    const RawAudioFileStruct second = FilterManager::tsi();
    ASSERT_FALSE(first.mData.empty());
    EXPECT_NE(first.mData.data(), second.mData.data());
    EXPECT_EQ(first.mData, second.mData);
    first.mData[100] += 1.0;
    EXPECT_NE(first.mData[100], second.mData[100]);

    // The other two bundled records follow the same size rule: mDataSize counts eight bytes per
    // double.
    for (const RawAudioFileStruct& record : {FilterManager::timeWindow(), FilterManager::testSignal()}) {
        EXPECT_FALSE(record.mData.empty());
        EXPECT_EQ(record.mNumSamples, record.mData.size());
        EXPECT_EQ(record.mDataSize, 8 * record.mData.size());
    }
}

TEST(FilterManager, FlatFiltersAreAUnitImpulseOnceLoaded) {
    // The flat filters stay null until setupAfterLaunch loads them. A second loadFlatFilters must
    // also return 0.
    FilterManager manager;
    EXPECT_EQ(manager.get44FlatFilter(), nullptr);
    EXPECT_EQ(manager.get48FlatFilter(), nullptr);

    EXPECT_EQ(manager.setupAfterLaunch(), 0);
    EXPECT_EQ(manager.loadFlatFilters(), 0) << "loading again replaces them";
    const double* f44 = manager.get44FlatFilter();
    const double* f48 = manager.get48FlatFilter();
    ASSERT_NE(f44, nullptr);
    ASSERT_NE(f48, nullptr);
    EXPECT_NE(f44, f48);
    // Each rate must have its own array whose first 4096 taps are 4214753 followed by zeros.
    for (const double* filter : {f44, f48}) {
        EXPECT_EQ(filter[0], 4214753.0);
        for (size_t i = 1; i < 4096; ++i)
            ASSERT_EQ(filter[i], 0.0) << "tap " << i;
    }
}

} // namespace
