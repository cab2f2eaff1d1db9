/*
 * Implements the "simulate" command, which makes a synthetic microphone recording: the test sweep
 * ts.wav played in a loop, convolved with a room impulse response (the built-in demo room or a
 * mono 48 kHz WAV) and mixed with noise. Run checks every option and the output before loading
 * anything, then loads the room and the sweep. It seeds one mt19937 that picks a random offset and
 * hands the same seed to the noise, scales only the demo room to a fixed peak, and writes 24-bit
 * WAV to a file or stdout. The report goes to stdout, or to stderr when stdout carries the WAV.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "core/ResourceFolder.h"
#include "measurement/DemoRoom.h"
#include "measurement/RoomSimulator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <unistd.h>

namespace roomfit::cli {
namespace {

constexpr uint32_t kRate = 48000;
constexpr double kLongestSeconds = 3600.0;
// Longest room impulse response accepted: 480000 frames at 48000 Hz.
constexpr double kLongestRoomSeconds = 10.0;
// Target peak of the levelled demo recording; 10^(-6/20) is about 0.501 of full scale.
constexpr double kDemoPeakDbfs = -6.0;

// A room's impulse response, and whether it is the built-in demo, which alone gets levelled.
struct Room {
    std::vector<double> impulseResponse;
    bool isDemo;
};

Room LoadRoom(const std::string& choice) {
    if (choice == "demo")
        return {DemoRoomImpulseResponse(), true};
    const size_t longest = size_t(kLongestRoomSeconds * kRate);
    const WavChannel wav = ReadWavOrThrow(choice, 0, longest + 1);
    // The checks run in order: channel count, rate, emptiness, then length; each failure is a
    // bad-input CliError naming the file.
    if (wav.channels != 1)
        throw CliError(choice + " has " + std::to_string(wav.channels) +
                       " channels; a mono impulse response needed");
    if (wav.sampleRate != kRate)
        throw CliError(choice + " is sampled at " + std::to_string(wav.sampleRate) + " Hz; 48000 Hz needed");
    if (wav.frames == 0)
        throw CliError(choice + " holds no samples");
    if (wav.frames > longest)
        throw CliError(choice + " is longer than 10 s; a room impulse response is shorter");
    // The samples widen from float to double for the simulator.
    return {std::vector<double>(wav.samples.begin(), wav.samples.end()), false};
}

std::vector<float> LoadTestSignal() {
    const std::string path = ResourceFolder() + "/ts.wav";
    WavChannel wav;
    std::string error;
    // A failed read and an empty sweep both end with the failure exit code, unlike a bad --room
    // file, which counts as bad input.
    if (!ReadWavChannel(path, 0, SIZE_MAX, wav, error) || wav.samples.empty())
        throw CliError("cannot load the test signal: " + error, kExitFailure);
    if (wav.sampleRate != kRate)
        throw CliError(path + " is not sampled at 48000 Hz", kExitFailure);
    // Moved out, so the sample vector is not copied.
    return std::move(wav.samples);
}

// The demo room plays as loud as a careful user would set it.
void LevelDemoRoom(RoomSimulator& simulator, const std::vector<float>& testSignal) {
    // One whole loop of the test signal holds every peak the recording can have.
    const std::vector<float> loop = simulator.RecordLoop(testSignal, 0, testSignal.size());
    // The gain scales the loop's absolute peak to the target: a peak of 0.8 gives 0.501 / 0.8,
    // about 0.63. A silent loop keeps gain 1 instead of dividing by zero.
    float peak = 0.0f;
    for (float v : loop)
        peak = std::max(peak, std::abs(v));
    simulator.SetGain(peak > 0.0f ? std::pow(10.0, kDemoPeakDbfs / 20) / peak : 1.0);
}

// To stdout as a stream, or to a file written whole or not at all.
void WriteRecording(const std::string& output, const std::vector<float>& recording) {
    // "-" goes straight to /dev/stdout; only a named file goes through a StagedFile, which
    // CommitStaged puts in place after the whole WAV is written.
    if (output == "-") {
        WriteWavOrThrow("/dev/stdout", kRate, recording, WavSampleFormat::Int24);
        return;
    }
    StagedFile staged(output);
    WriteWavOrThrow(staged.path(), kRate, recording, WavSampleFormat::Int24);
    CommitStaged({&staged});
}

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs, {{"-o", true},
                                 {"--output", true},
                                 {"--room", true},
                                 {"--noise-dbfs", true},
                                 {"--seconds", true},
                                 {"--offset", true},
                                 {"--seed", true}});
    if (!args.positionals().empty())
        throw CliError("unexpected argument '" + args.positionals().front() + "' (see --help)");
    const auto output = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!output)
        throw CliError("needs -o RECORDING.wav (see --help)");
    const double noiseDbfs = args.number("--noise-dbfs", -70.0);
    const double seconds = args.number("--seconds", 30.0);
    if (seconds <= 0.0 || seconds > kLongestSeconds)
        throw CliError("--seconds: must lie above 0 and up to 3600");
    // At least one frame: 0.00001 s rounds to 0 and is raised to 1.
    const size_t samples = std::max<size_t>(1, size_t(std::llround(seconds * kRate)));
    // The default -1 only marks "not given"; a given seed must fit a uint32_t.
    const long seedValue = args.integer("--seed", -1);
    if (args.has("--seed") && (seedValue < 0 || seedValue > 4294967295L))
        throw CliError("--seed: must be a whole number from 0 to 4294967295");
    // The offset may exceed the sweep's length, because it wraps around below.
    const long offsetValue = args.integer("--offset", 0);
    if (offsetValue < 0)
        throw CliError("--offset: must not be negative");
    CheckOutputFile(*output, OutputKind::Wav, "-o");
    // A terminal as stdout is refused before any loading or simulation is done.
    if (*output == "-" && isatty(STDOUT_FILENO))
        throw CliError("will not write a WAV stream to a terminal; redirect stdout or name a file");

    // The room and the sweep load only after every argument check, so bad arguments fail fast.
    const Room room = LoadRoom(args.valueOr("--room", "demo"));
    const std::vector<float> testSignal = LoadTestSignal();
    // Without --seed, random_device picks one, and the report prints it so the run can be
    // repeated.
    const uint32_t seed = args.has("--seed") ? uint32_t(seedValue) : std::random_device{}();
    std::mt19937 generator(seed);
    // A given offset wraps: with a 100000-frame sweep, --offset 250000 starts at 50000. Otherwise
    // one draw picks any frame of the sweep, which LoadTestSignal guarantees is not empty.
    const size_t offset = args.has("--offset")
                              ? size_t(offsetValue) % testSignal.size()
                              : std::uniform_int_distribution<size_t>(0, testSignal.size() - 1)(generator);

    RoomSimulator simulator(room.impulseResponse);
    // Only the demo room is levelled; a file room keeps its own gain.
    if (room.isDemo)
        LevelDemoRoom(simulator, testSignal);
    // The same seed that picked the offset seeds the noise, so one --seed fixes both.
    simulator.SetNoise(noiseDbfs, seed);
    WriteRecording(*output, simulator.RecordLoop(testSignal, offset, samples));

    // stdout carries the recording itself: the report goes to stderr then.
    std::fprintf(*output == "-" ? stderr : stdout,
                 "wrote %s: %.2f s at 48000 Hz, %s room, noise %.1f dBFS, offset %zu, seed %u\n",
                 output->c_str(), double(samples) / kRate, room.isDemo ? "demo" : "file", noiseDbfs, offset,
                 seed);
    return kExitOk;
}

const bool registered = RegisterCommand(
    {"simulate", "make the recording a microphone would make of the test sweep in a room",
     "Usage: roomfit-cli simulate -o RECORDING.wav|- [--room demo|FILE.wav] [--noise-dbfs DB]\n"
     "                            [--seconds S] [--offset SAMPLES] [--seed N]\n"
     "\n"
     "Plays the test sweep \"ts.wav\" in a loop through a room and records what a\n"
     "microphone hears: the sweep convolved with the room's impulse response, plus\n"
     "white noise. The room has played long enough to be steady when the recording\n"
     "starts. Written as 24-bit mono WAV at 48000 Hz, ready for 'roomfit-cli analyze'.\n"
     "\n"
     "  -o, --output FILE  the recording to write; - writes it to stdout (the report then\n"
     "                     goes to stderr)\n"
     "  --room demo|FILE   'demo' (default): our demo living room, the left loudspeaker\n"
     "                     2 m from the microphone, rolling off below 45 Hz, two room modes,\n"
     "                     a treble tilt, reflections and a reverberant tail (0.45 s), scaled\n"
     "                     so the recording peaks near -6 dBFS;\n"
     "                     or a mono WAV impulse response at 48000 Hz (at most 10 s), used\n"
     "                     at its own gain\n"
     "  --noise-dbfs DB    RMS level of the noise relative to full scale 1.0 (default -70)\n"
     "  --seconds S        length of the recording (default 30)\n"
     "  --offset SAMPLES   where in ts.wav the recording starts (default: random)\n"
     "  --seed N           seed of the noise and of the random offset (default: random)\n"
     "\n"
     "Example: roomfit-cli simulate -o - --seed 1 | roomfit-cli analyze -\n"
     "\n"
     "Exit status: 0 written, 1 the test signal is missing or a system failure, 2 bad\n"
     "arguments or files. Environment: ROOMFIT_RESOURCES (the folder of ts.wav; by\n"
     "default next to the program or in share/roomfit).\n",
     Run});

} // namespace
} // namespace roomfit::cli
