// Broken and hostile files through every reader a user reaches: the audio
// decoder behind play and the player, the WAV reader behind analyze, and the
// filter loader. Each one refuses with a reason or reads what is really
// there; none crashes, spins, reads past the end, or prints FFmpeg's lines.
#include "audio/AudioFileDecoder.h"
#include "control/SystemLog.h"
#include "core/WavFileIo.h"
#include "filters/CLoader.h"
#include "tests/app/CliRunner.h"
#include "tests/support/TempDir.h"
#include "tests/support/WavBytes.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace roomfit::test;

constexpr size_t kBlock = 2048;
constexpr int kMaxBlocks = 100; // 4.3 s of decoded audio: enough to see what each file holds
constexpr size_t kRecordingFrames = 30 * 48000;

WavBytes Tone16(uint32_t rate, double seconds) {
    WavBytes data;
    for (size_t n = 0; n < size_t(seconds * rate); ++n)
        AppendLe(data, uint32_t(int16_t(10000 * std::sin(2 * std::numbers::pi * 1000 * double(n) / rate))),
                 2);
    return data;
}

// The ID3v2.3 tag of an MP3 with its title frame, and nothing after it.
WavBytes Id3TagOnly() {
    const std::string title = "Hostile";
    const uint32_t frameSize = uint32_t(1 + title.size());
    WavBytes tag = {'I', 'D', '3', 3, 0, 0, 0, 0, 0, uint8_t(10 + frameSize)};
    AppendText(tag, "TIT2");
    for (int shift : {24, 16, 8, 0})
        tag.push_back(uint8_t(frameSize >> shift));
    tag.insert(tag.end(), {0, 0, 0});
    tag.insert(tag.end(), title.begin(), title.end());
    return tag;
}

void RunQuietly(const std::string& command) {
    ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

struct HostileFile {
    std::string name;
    double minSeconds; // audio the decoder finds, at least and at most (of the
    double maxSeconds; // first kMaxBlocks blocks); < 0: it refuses the file
    bool wavReadable;  // the WAV reader takes it
};

class HostileFiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        const auto write = [](const std::string& name, const WavBytes& bytes) {
            WriteFileBytes(dir->file(name), bytes);
        };
        write("zero-length.wav", {});
        WavBytes truncated = CanonicalWav(1, 48000, 24, WavBytes(3 * 48000, 0));
        truncated.resize(44 + 301);
        write("truncated.wav", truncated);
        write("zero-channels.wav", SpecWav({.channels = 0, .bitsPerSample = 16}, WavBytes(400, 0)));
        write("claims-4GB.wav",
              SpecWav({.bitsPerSample = 16, .declaredDataSize = 0xFFFFFFF0}, Tone16(48000, 1)));
        write("id3-only.mp3", Id3TagOnly());
        write("rate-1GHz.wav", SpecWav({.sampleRate = 0x4000BB80, .bitsPerSample = 16}, Tone16(48000, 0.1)));

        // A valid 16-bit stereo header over 2 GiB of (sparse) silence.
        const uint64_t twoGiB = uint64_t(1) << 31;
        write("sparse-2GB.wav",
              SpecWav({.channels = 2, .bitsPerSample = 16, .declaredDataSize = int64_t(twoGiB - 44)}, {}));
        fs::resize_file(dir->file("sparse-2GB.wav"), twoGiB);

        // An MP3 under a WAV name, and a FLAC with a damaged frame in its middle.
        RunQuietly("ffmpeg -nostdin -y -f lavfi -i sine=frequency=1000:duration=2 -ar 44100 '" +
                   dir->file("song.mp3") + "'");
        fs::rename(dir->file("song.mp3"), dir->file("mp3-named.wav"));
        RunQuietly("ffmpeg -nostdin -y -f lavfi -i sine=frequency=1000:duration=4 -ar 48000 '" +
                   dir->file("corrupt-frame.flac") + "'");
        std::fstream flac(dir->file("corrupt-frame.flac"), std::ios::in | std::ios::out | std::ios::binary);
        flac.seekp(std::streamoff(fs::file_size(dir->file("corrupt-frame.flac")) / 2));
        for (int i = 0; i < 3000; ++i)
            flac.put(char(0xA5 ^ i));
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }

    static inline TempDir* dir = nullptr;
    static inline const std::vector<HostileFile> files = {
        {"zero-length.wav", -1, -1, false},
        {"truncated.wav", 0.0, 0.01, true}, // 100 whole samples
        {"zero-channels.wav", -1, -1, false},
        {"claims-4GB.wav", 0.99, 1.01, true}, // the second that is there, not the 12 hours claimed
        {"id3-only.mp3", -1, -1, false},
        {"rate-1GHz.wav", -1, -1, true}, // found by fuzzing: seconds and gigabytes to convert
        {"sparse-2GB.wav", kMaxBlocks* kBlock / 48000.0, kMaxBlocks* kBlock / 48000.0, true},
        {"mp3-named.wav", 1.95, 2.1, false},
        {"corrupt-frame.flac", 3.0, 4.01, false}, // the damaged frame is skipped
    };
};

TEST_F(HostileFiles, TheDecoderRefusesOrDecodesWhatIsThereAndLogsInsteadOfPrinting) {
    std::mutex mutex;
    std::vector<std::string> logged;
    SetSystemLogObserver([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        logged.push_back(line);
    });
    for (const HostileFile& file : files) {
        SCOPED_TRACE(file.name);
        testing::internal::CaptureStderr();
        AudioFileDecoder decoder;
        const bool opened = decoder.open(dir->file(file.name));
        size_t frames = 0;
        if (opened && decoder.start(0, false)) {
            std::vector<float> block(2 * kBlock);
            for (int i = 0; i < kMaxBlocks; ++i) {
                const size_t got = decoder.render(block.data(), kBlock);
                frames += got;
                if (got < kBlock)
                    break;
            }
            decoder.seekToFraction(0.5); // a damaged file's middle is reachable or refused, never a crash
            decoder.render(block.data(), kBlock);
        }
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        if (file.minSeconds < 0) {
            EXPECT_FALSE(opened);
            EXPECT_FALSE(decoder.error().empty());
        } else {
            ASSERT_TRUE(opened) << decoder.error();
            EXPECT_GE(double(frames) / 48000.0, file.minSeconds);
            EXPECT_LE(double(frames) / 48000.0, file.maxSeconds);
        }
    }
    SetSystemLogObserver({});
    const bool ffmpegLogged = std::any_of(
        logged.begin(), logged.end(), [](const std::string& line) { return line.rfind("FFmpeg: ", 0) == 0; });
    EXPECT_TRUE(ffmpegLogged) << "the zero-channel WAV's complaints reach the system log";
}

TEST_F(HostileFiles, TheWavReaderAndTheFilterLoaderReadOnlyWhatIsThere) {
    for (const HostileFile& file : files) {
        SCOPED_TRACE(file.name);
        WavChannel wav;
        std::string error;
        const bool read = ReadWavChannel(dir->file(file.name), 0, kRecordingFrames, wav, error);
        EXPECT_EQ(read, file.wavReadable) << error;
        if (read) {
            const uint64_t onDisk = fs::file_size(dir->file(file.name)) - 44;
            EXPECT_EQ(wav.frames, onDisk / (wav.channels * wav.bitsPerSample / 8))
                << "frames as stored, not as claimed";
            EXPECT_EQ(wav.samples.size(), std::min<uint64_t>(wav.frames, kRecordingFrames));
        } else {
            EXPECT_FALSE(error.empty());
        }

        // None is a 24-bit mono filter; each load fails with its reason and nothing else.
        if (!fs::exists(dir->file(file.name + ".fir")))
            fs::create_symlink(dir->file(file.name), dir->file(file.name + ".fir"));
        for (const std::string& name : {file.name, file.name + ".fir"}) {
            t_PCM_WAV_HEADER header{};
            FilterLoadStatus status = FilterLoadStatus::Ok;
            EXPECT_TRUE(CLoader().LoadWavData(dir->file(name).c_str(), &header, &status).empty()) << name;
            EXPECT_NE(status, FilterLoadStatus::Ok) << name;
        }
    }
}

// Lines of a command's stderr that are not warnings: the errors it told.
long ErrorLines(const std::string& err) {
    long lines = 0;
    size_t start = 0;
    for (size_t end; (end = err.find('\n', start)) != std::string::npos; start = end + 1)
        if (err.compare(start, end - start, "warning") != 0 &&
            err.substr(start, end - start).find(": warning: ") == std::string::npos)
            ++lines;
    return lines;
}

// Bytes of the largest child process the test has waited for.
long LargestChildBytes() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_maxrss * 1024;
}

TEST_F(HostileFiles, AnalyzeAndPlayEndWithOneLineAndBoundedMemory) {
    // Ten hours of 16-bit mono at 48 kHz (3.5 GB, sparse): the first 30 s are analysed.
    const uint32_t tenHours = 10 * 3600 * 48000;
    WriteFileBytes(dir->file("ten-hours.wav"),
                   SpecWav({.bitsPerSample = 16, .declaredDataSize = int64_t(tenHours) * 2}, {}));
    fs::resize_file(dir->file("ten-hours.wav"), 44 + uint64_t(tenHours) * 2);

    std::vector<HostileFile> all = files;
    all.push_back({"ten-hours.wav", 0, 0, true});
    for (const HostileFile& file : all) {
        SCOPED_TRACE(file.name);
        const CliRun analyzed = RunCli(*dir, "analyze --json " + Quoted(dir->file(file.name)));
        if (!file.wavReadable) {
            // Read through the decoder where it can be (a warning may say how), then refused.
            EXPECT_EQ(analyzed.status, 2);
            EXPECT_EQ(ErrorLines(analyzed.err), 1) << analyzed.err;
        } else {
            // Silence or too little of a sweep: a measurement error, said as such.
            EXPECT_TRUE(analyzed.status == 2 || analyzed.status == 3) << analyzed.err;
            EXPECT_LE(ErrorLines(analyzed.err), 1) << analyzed.err;
        }

        // Each file plays to its end, or for a second, or is refused in one line.
        const CliRun played = RunCli(*dir, "play " + Quoted(dir->file(file.name)),
                                     "ROOMFIT_AUDIO=virtual timeout --preserve-status -s INT 1");
        if (file.minSeconds < 0) {
            EXPECT_EQ(played.status, 2);
            EXPECT_EQ(std::count(played.err.begin(), played.err.end(), '\n'), 1) << played.err;
        } else {
            EXPECT_TRUE(played.status == 0 || played.status == 130) << played.status << played.err;
            EXPECT_EQ(played.err.find(" @ 0x"), std::string::npos) << "no FFmpeg line: " << played.err;
        }
    }
    const CliRun longOne = RunCli(*dir, "analyze --json " + Quoted(dir->file("ten-hours.wav")));
    EXPECT_NE(longOne.err.find("only the first 30 s"), std::string::npos) << longOne.err;
    // 30 s of recording and the analysis at 96 kHz, never the file.
    EXPECT_LT(LargestChildBytes(), 400L << 20);
}

} // namespace

namespace {

// Every input the decoder's fuzzing kept, findings included, decodes cleanly
// here too (the sanitizer presets see what the fuzzer saw).
TEST(HostileFileCorpus, TheDecoderFuzzCorpusReplays) {
    const fs::path corpus = fs::path(ROOMFIT_SOURCE_DIR) / "fuzz" / "corpus" / "audio_decoder";
    int files = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        AudioFileDecoder decoder;
        if (decoder.open(entry.path().string()) && decoder.start(0, false)) {
            std::vector<float> block(2 * 512);
            for (int i = 0; i < 64 && decoder.render(block.data(), 512) == 512; ++i) {
            }
        }
        ++files;
    }
    EXPECT_GT(files, 0);
}

} // namespace
