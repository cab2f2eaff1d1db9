/*
 * Tests loading filters into a CCalculationContext from files on disk and from in-memory file
 * images. Helpers write enciphered .fir files with the built-in key and plain 24-bit WAVs. Streams
 * run through ContextStream are then checked against the filter taps. This includes checks across
 * refused filter changes, which must leave the running filter in place.
 */
#include "filters/FilterFileContext.h"
#include "convolution/CCalculationContext.h"
#include "core/SampleConversions.h"
#include "core/WavHeader.h"
#include "filters/FirFormat.h"
#include "filters/FirKey.h"
#include "tests/convolution/ContextStream.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

using roomfit::test::ContextStream;
using roomfit::test::MakeFilterTaps;
using roomfit::test::ReadFileBytes;
using roomfit::test::TempDir;
using roomfit::test::ToGains;

namespace {

std::string WriteFir(const TempDir& dir, const std::string& name, const std::vector<double>& taps,
                     uint32_t rate = 48000) {
    const std::string path = dir.file(name);
    // Expects success, so a failed write shows up as a test failure here.
    EXPECT_EQ(WriteFirFile(path.c_str(), rate, taps.data(), taps.size(), BuiltInFirKey()),
              FirWriteResult::Ok);
    return path;
}

// A plain (not enciphered) 24-bit mono WAV of the taps.
std::string WritePlainWav(const TempDir& dir, const std::string& name, const std::vector<double>& taps) {
    const std::string path = dir.file(name);
    t_PCM_WAV_HEADER header;
    InitWavHeader(&header, 48000, 1, 3);
    header.dataSize = uint32_t(3 * taps.size());
    // Uses the usual 36 + data, unlike .fir files, which store 44 + data.
    header.riffSize = 36 + header.dataSize;
    std::vector<uint8_t> bytes(header.dataSize);
    // Packs the taps as 24-bit samples.
    DoubleTo24bit(taps.data(), taps.size(), bytes.data());
    FILE* f = fopen(path.c_str(), "wb");
    WriteWavHeader(f, header);
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

} // namespace

TEST(CCalculationContextFiles, FiltersFromFilesAndImagesConvolveExactly) {
    TempDir dir;
    const auto left = MakeFilterTaps(4096, 11);
    const auto right = MakeFilterTaps(4096, 12);
    const std::string leftFir = WriteFir(dir, "Left.fir", left);
    const std::string rightWav = WritePlainWav(dir, "Right.wav", right);

    CCalculationContext fromFiles(2048, 2, 0, 0);
    const char* paths[] = {leftFir.c_str(), rightWav.c_str()};
    // One enciphered .fir and one plain WAV in the same call are both accepted.
    ASSERT_TRUE(SetFilters(fromFiles, paths, 2));
    EXPECT_EQ(fromFiles.FilterSampleRate(), 48000u);
    ContextStream files(fromFiles, 2, 20000, 3);
    // Runs in chunks of 1000 while a whole chunk remains.
    while (files.Position() + 1000 <= files.Length())
        files.Run(1000);
    // From position 0 onward, each channel's output matches its own taps.
    files.ExpectFilteredFrom(0, 0, files.Position(), ToGains(left), 2048);
    files.ExpectFilteredFrom(1, 0, files.Position(), ToGains(right), 2048);

    const std::vector<unsigned char> leftImage = ReadFileBytes(leftFir);
    const auto rightFir = ReadFileBytes(WriteFir(dir, "Right.fir", right));
    CCalculationContext fromImages(2048, 2, 0, 0);
    // Each image is the whole file, header included, passed with its size.
    const uint8_t* images[] = {leftImage.data(), rightFir.data()};
    const uint32_t sizes[] = {uint32_t(leftImage.size()), uint32_t(rightFir.size())};
    ASSERT_TRUE(SetFilters(fromImages, images, sizes, 2));
    ContextStream stream(fromImages, 2, 20000, 3);
    while (stream.Position() + 1000 <= stream.Length())
        stream.Run(1000);
    stream.ExpectFilteredFrom(0, 0, stream.Position(), ToGains(left), 2048);
    stream.ExpectFilteredFrom(1, 0, stream.Position(), ToGains(right), 2048);
}

TEST(CCalculationContextFiles, UnreadableFilesAndMismatchesKeepTheRunningFilter) {
    TempDir dir;
    const auto running = MakeFilterTaps(4096, 1);
    const std::string good = WriteFir(dir, "Good.fir", running);
    // 2048 taps against the running filter's 4096.
    const std::string shorter = WriteFir(dir, "Short.fir", MakeFilterTaps(2048, 2));
    // The same taps, but at 44.1 kHz.
    const std::string at44 = WriteFir(dir, "Rate.fir", running, 44100);
    const std::string missing = dir.file("Missing.fir");

    CCalculationContext context(2048, 2, 0, 0);
    const char* start[] = {good.c_str(), good.c_str()};
    ASSERT_TRUE(SetFilters(context, start, 2));
    ContextStream stream(context, 2, 30000, 9);
    stream.Run(1500);
    // The failure codes: an unreadable first file gives 4, a tap count mismatch gives 5, a rate
    // mismatch gives 11 and empty paths give 12.
    const struct {
        const char* first;
        const char* second;
        int code;
    } failures[] = {
        {missing.c_str(), good.c_str(), 4}, // the first filter cannot be read
        {good.c_str(), shorter.c_str(), 5},
        {good.c_str(), at44.c_str(), 11},
        {"", "", 12},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.code);
        const char* paths[] = {f.first, f.second};
        // Each refused change returns false and sets the context's error code.
        EXPECT_FALSE(SetFilters(context, paths, 2));
        EXPECT_EQ(context.GetLastContextError(), f.code);
        // The stream keeps running between the attempts.
        EXPECT_TRUE(stream.Run(2500));
    }
    // The whole stream, from position 0, still matches the first filter.
    for (int c = 0; c < 2; ++c)
        stream.ExpectFilteredFrom(c, 0, stream.Position(), ToGains(running), 2048);

    // A later filter that cannot be read stands in as a copy of the first.
    CCalculationContext copy(2048, 2, 0, 0);
    const char* withMissing[] = {good.c_str(), missing.c_str()};
    // A missing second file still lets SetFilters succeed.
    ASSERT_TRUE(SetFilters(copy, withMissing, 2));
    ContextStream copied(copy, 2, 12000, 4);
    while (copied.Position() + 1000 <= copied.Length())
        copied.Run(1000);
    // Channel 1 runs with channel 0's taps.
    copied.ExpectFilteredFrom(1, 0, copied.Position(), ToGains(running), 2048);
}
