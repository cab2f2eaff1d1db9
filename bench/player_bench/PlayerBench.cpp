// One refill of a player's overhead buffer: eight decodes of 2048 frames and,
// for the user-file player, eight filter passes through two 4096-tap filters.
// A refill has the playing time of the other buffer, 16384 frames at 48000 Hz
// (0.341 s = 341 ms) to finish: compare the times below with that.
#include "audio/Player.h"
#include "core/SampleScales.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>

namespace {

constexpr int kRefills = 100; // 34 s of audio: the files below last longer

std::string gFolder;

std::string MakeFile(const std::string& name, const std::string& codec) {
    const std::string path = gFolder + "/" + name;
    if (!std::filesystem::exists(path)) {
        // Music-like material: pink noise, so that the encoder has work in every band.
        const std::string command = "ffmpeg -nostdin -y -loglevel error -f lavfi -i "
                                    "'anoisesrc=color=pink:amplitude=0.3:sample_rate=44100:duration=40' "
                                    "-ac 2 " +
                                    codec + " '" + path + "'";
        if (std::system(command.c_str()) != 0)
            std::abort();
    }
    return path;
}

void Refill(benchmark::State& state, int32_t playerType, const std::string& path) {
    Player player(nullptr, nullptr);
    player.setPlayerType(playerType);
    player.setFilePath(path);
    // Two 4096-tap filters, as the Engine hands over measured ones.
    std::mt19937 random(7);
    std::normal_distribution<double> tap(0.0, 20000.0);
    std::vector<double> left(4096), right(4096);
    for (size_t i = 0; i < 4096; ++i) {
        left[i] = tap(random);
        right[i] = tap(random);
    }
    left[0] = right[0] = kFilterScaleUnity;
    const double* taps[] = {left.data(), right.data()};
    const uint32_t lengths[] = {4096, 4096};
    const uint32_t rates[] = {48000, 48000};
    player.setFilters(taps, lengths, rates, 2);
    if (player.prepareInputQueue() != 0) {
        state.SkipWithError("the file cannot be opened");
        return;
    }
    for (auto _ : state)
        player.fillOverheadBuffer();
    player.playingEnded();
}

void BM_UserFileRefillMp3(benchmark::State& state) {
    Refill(state, Player::kUserFilePlayer, MakeFile("music.mp3", "-b:a 256k"));
}
BENCHMARK(BM_UserFileRefillMp3)->Iterations(kRefills)->Unit(benchmark::kMillisecond);

void BM_UserFileRefillAac(benchmark::State& state) {
    Refill(state, Player::kUserFilePlayer, MakeFile("music.m4a", "-c:a aac -b:a 256k"));
}
BENCHMARK(BM_UserFileRefillAac)->Iterations(kRefills)->Unit(benchmark::kMillisecond);

void BM_TestSignalRefillWav(benchmark::State& state) {
    Refill(state, Player::kTestSignalPlayer, MakeFile("music.wav", "-c:a pcm_s24le"));
}
BENCHMARK(BM_TestSignalRefillWav)->Iterations(kRefills)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // The player wakes its main thread through the Qt event loop.
    QCoreApplication application(argc, argv);
    char folder[] = "/tmp/roomfit-player-bench.XXXXXX";
    if (!mkdtemp(folder))
        return 1;
    gFolder = folder;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(gFolder);
    return 0;
}
