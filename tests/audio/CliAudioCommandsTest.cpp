/*
 * Runs the built roomfit-cli binary as a child process through the shell and checks its exit
 * status, its combined output and the files it writes. RunCli puts environment assignments before
 * the command, so each call picks the audio backend and any wrapping command such as timeout. The
 * tests cover device listing, recording a 24-bit mono WAV, argument errors for record and play,
 * recordings ended by signals, and playback with channels, volume and FIR filters. The signal test
 * reads the written file with soxi, so that tool must be available.
 */
#include "core/WavHeader.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>

namespace {

struct Result {
    int status;
    // Both streams arrive here because the command ends with 2>&1.
    std::string output; // stdout and stderr
};

Result RunCli(const std::string& environment, const std::string& arguments) {
    // The assignments come before the binary, so the shell applies them to that one command; when
    // the environment ends with timeout, they go to timeout, which passes them on.
    const std::string command =
        environment + " " + std::string(ROOMFIT_BINARY_DIR) + "/bin/roomfit-cli " + arguments + " 2>&1";
    // Status stays -1 if popen fails or the child does not exit normally.
    Result result{-1, {}};
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return result;
    std::array<char, 4096> buffer{};
    size_t read;
    // EOF arrives only when the child closes its output, so this blocks for the whole run.
    while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), read);
    const int status = pclose(pipe);
    // A child ended by a signal does not count as exited and gives -1; with timeout
    // --preserve-status the status arrives as an ordinary exit code instead.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

TEST(CliAudioCommands, NoSoundServerIsOneErrorLine) {
    // Pointing the PulseAudio client at a socket path that does not exist makes the connection
    // fail.
    const Result result = RunCli("PULSE_SERVER=unix:/nonexistent/native ROOMFIT_AUDIO=pulse", "devices");
    EXPECT_EQ(result.status, 1);
    // rfind at position 0 checks the output begins with the message; the newline count of 1 below
    // then rules out any further line.
    EXPECT_EQ(result.output.rfind("roomfit-cli devices: cannot reach the sound server: ", 0), 0u)
        << result.output;
    EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
}

TEST(CliAudioCommands, VirtualDevicesAreListed) {
    const Result result = RunCli("ROOMFIT_AUDIO=virtual", "devices");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("Virtual Microphone  [Virtual, 48000 Hz]"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("channels: 1 Left, 2 Right"), std::string::npos) << result.output;
}

TEST(CliAudioCommands, RecordWritesA24BitMonoWav) {
    roomfit::test::TempDir dir;
    const std::string path = dir.file("take.wav");
    const Result result =
        RunCli("ROOMFIT_AUDIO=virtual ROOMFIT_VIRTUAL_SPEED=10",
               "record --input-device 'Virtual Microphone' --mic-channel 1 --seconds 0.5 -o " + path);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("dBFS"), std::string::npos) << "a live meter on stderr";

    FILE* file = std::fopen(path.c_str(), "rb");
    ASSERT_NE(file, nullptr);
    t_PCM_WAV_HEADER header;
    ASSERT_TRUE(ReadWavHeader(file, &header));
    std::fclose(file);
    // Unary plus turns each header field into a promoted integer value before the comparison.
    EXPECT_EQ(+header.numChannels, 1);
    EXPECT_EQ(+header.sampleRate, 48000u);
    EXPECT_EQ(+header.bitsPerSample, 24);
    // 0.5 s at 48000 Hz is 24000 frames, and one 24-bit mono sample takes 3 bytes, giving 72000
    // data bytes.
    EXPECT_EQ(+header.dataSize, 24000u * 3);
}

TEST(CliAudioCommands, RecordRejectsBadArguments) {
    const struct {
        std::string arguments;
        int status;
        std::string message;
    } cases[] = {
        {"record --mic-channel 1 -o x.wav", 2, "needs --input-device, --mic-channel and -o"},
        {"record --input-device 'Virtual Microphone' --mic-channel 2 -o x.wav", 2, "has no channel 2"},
        {"record --input-device 'Virtual Speakers' --mic-channel 1 -o x.wav", 2,
         "no input device 'Virtual Speakers'"},
        {"record --input-device 2 --mic-channel 1 --seconds 0 -o x.wav", 2, "--seconds must be"},
        // The old spellings meant other things elsewhere: refused, with the new name.
        {"record --device 2 --mic-channel 1 -o x.wav", 2, "--device is now --input-device"},
        {"record --input-device 2 --channel 1 -o x.wav", 2, "--channel is now --mic-channel"},
        {"record --input-device 'Virtual Microphone' --mic-channel 1 -o /dev/full", 1,
         "cannot write /dev/full: No space left on device"},
        {"record --input-device 2 --mic-channel 1 -o /nowhere/x.wav", 2,
         "the folder /nowhere does not exist"},
    };
    // Each case starts its own process; EXPECT rather than ASSERT lets every case report.
    for (const auto& c : cases) {
        const Result result = RunCli("ROOMFIT_AUDIO=virtual", c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
    }
    // The backend name jack is refused with status 2, the same status as the argument errors.
    EXPECT_EQ(RunCli("ROOMFIT_AUDIO=jack", "devices").status, 2);
}

// A record ended by a signal keeps what it recorded as a valid WAV: its
// header, updated as the samples are written, matches the file's length.
TEST(CliAudioCommands, RecordEndedBySignalLeavesAPlayableWav) {
    // Each signal gets a fresh directory and run; SCOPED_TRACE labels any failure with the
    // signal's name.
    for (const char* signal : {"TERM", "HUP", "INT"}) {
        SCOPED_TRACE(signal);
        roomfit::test::TempDir dir;
        const std::string path = dir.file("take.wav");
        const Result result =
            RunCli(std::string("ROOMFIT_AUDIO=virtual timeout --preserve-status -s ") + signal + " 1.5",
                   "record --input-device 'Virtual Microphone' --mic-channel 1 --seconds 30 -o " + path);
        // By the shell convention of 128 plus the signal number: INT is 2 (130), TERM is 15 (143),
        // HUP is 1 (129).
        EXPECT_EQ(result.status, std::string(signal) == "INT"    ? 130
                                 : std::string(signal) == "TERM" ? 143
                                                                 : 129)
            << result.output;
        FILE* soxi = popen(("soxi -s " + path).c_str(), "r");
        ASSERT_NE(soxi, nullptr);
        long samples = -1;
        EXPECT_EQ(std::fscanf(soxi, "%ld", &samples), 1);
        EXPECT_EQ(pclose(soxi), 0) << "soxi reads " << path;
        // At least half a second at 48000 Hz and less than the full 30 s.
        EXPECT_GT(samples, 24000) << "about a second recorded";
        EXPECT_LT(samples, 30 * 48000);
        FILE* file = std::fopen(path.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        std::fseek(file, 0, SEEK_END);
        // A 44-byte header plus 3 bytes per 24-bit mono sample; soxi counts from the header, so
        // equality shows the header matches the data actually written.
        EXPECT_EQ(std::ftell(file), 44 + samples * 3);
        std::fclose(file);
    }
}

TEST(CliAudioCommands, PlayShowsThePositionAndEndsWithTheFile) {
    roomfit::test::TempDir dir;
    // 1.2 s of stereo AAC at 44100 Hz; whole seconds are shown, so position and length both read
    // 0:01 at the end.
    const std::string tone = roomfit::test::MakeToneFile(dir.file("tone.m4a"), 44100, 2, 1.2, "-c:a aac");
    std::vector<float> half(4096, 0.0f);
    // A single 0.5 tap at index 0 halves the signal without delaying it.
    half[0] = 0.5f;
    const std::string filter = dir.file("half.wav");
    roomfit::test::WriteFloatWav(filter, 48000, {half});
    const Result result =
        RunCli("ROOMFIT_AUDIO=virtual ROOMFIT_VIRTUAL_SPEED=4",
               "play " + tone + " --output-device 'Virtual Speakers' --channels 2,- --volume -6dB --fir " +
                   filter + " " + filter);
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find("0:01 / 0:01\n"), std::string::npos) << result.output;

    // The variables go to timeout, which runs the command and interrupts it.
    const Result interrupted =
        RunCli("ROOMFIT_AUDIO=virtual timeout --preserve-status -s INT 0.5", "play " + tone);
    EXPECT_EQ(interrupted.status, 130) << interrupted.output;
}

TEST(CliAudioCommands, PlayRejectsWhatItCannotPlay) {
    roomfit::test::TempDir dir;
    const std::string tone = roomfit::test::MakeToneFile(dir.file("tone.wav"), 48000, 1, 0.1);
    const std::string filter44 = dir.file("filter44.wav");
    // Tiny taps at 44100 Hz: the content passes, so only the sample-rate check can fail once two
    // files are given.
    roomfit::test::WriteFloatWav(filter44, 44100, {std::vector<float>(4096, 0.001f)});
    const std::string loud = dir.file("loud.wav");
    // Taps of 2.5 lie outside the ±2.0 range named in the expected message.
    roomfit::test::WriteFloatWav(loud, 48000, {std::vector<float>(4096, 2.5f)});
    // Twenty taps of 1.0: a gain of 20 (+26 dB) at 0 Hz.
    std::vector<float> boostTaps(4096, 0.0f);
    std::fill(boostTaps.begin(), boostTaps.begin() + 20, 1.0f);
    const std::string boost = dir.file("boost.wav");
    roomfit::test::WriteFloatWav(boost, 48000, {boostTaps});
    const struct {
        std::string arguments;
        std::string message;
    } cases[] = {
        {"play", "expects one audio file"},
        {"play " + dir.file("missing.mp3"), "cannot play " + dir.file("missing.mp3") + ": No such file"},
        {"play " + tone + " --channels 3,1", "the device has outputs 1 to 2, not 3"},
        {"play " + tone + " --channels 1", "expects L,R"},
        {"play " + tone + " --volume 2", "--volume must be from 0 to 1"},
        {"play " + tone + " --volume +1dB", "--volume must be from 0 to 1"},
        {"play " + tone + " --channels -,-", "routes neither channel"},
        {"play " + tone + " --fir " + boost + " " + boost, "boosts by up to +26.0 dB, more than +24 dB"},
        {"play " + tone + " --device 'Virtual Speakers'", "--device is now --output-device"},
        {"play " + tone + " --fir " + filter44, "--fir needs two filter files"},
        {"play " + tone + " --fir " + filter44 + " " + filter44, "needs a 48000 Hz filter"},
        {"play " + tone + " --fir " + loud + " " + loud, "outside -2.0 to 2.0"},
        {"play " + tone + " --fir " + tone + " " + tone, "not 24 bits per sample (nor a 32-bit float WAV)"},
        {"play " + tone + " --output-device 'Virtual Microphone'", "no output device 'Virtual Microphone'"},
    };
    // Every rejected play exits with 2, unlike record's write failure, which exits with 1.
    for (const auto& c : cases) {
        const Result result = RunCli("ROOMFIT_AUDIO=virtual", c.arguments);
        EXPECT_EQ(result.status, 2) << c.arguments;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << c.arguments << ": " << result.output;
    }
}

} // namespace
