// Runs CCalculationContext and zita-convolver one after the other on the same
// input and filters, free-running, and prints per case the process CPU time
// (user + system, so zita's worker threads count) per frame of one channel and
// the largest difference between the two outputs relative to the output peak.
// Each case runs the pair of engines in a few alternating rounds and keeps each
// engine's smallest CPU time, which damps the load of other processes on a
// shared machine alike for both.
//
//   convolution_vs_zita [--rounds=N (default 3)] [seconds per case, default 60] [case name ...]
#include "convolution/CCalculationContext.h"
#include "core/SampleScales.h"

#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <random>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// One benchmark configuration: channel count, filter length in taps per channel, and frames handed
// to each engine per call.
struct Case {
    const char* name;
    int channels;
    int taps;
    int block;
};

// Each case changes one thing from the 2-channel, 4096-tap, 2048-frame baseline: more channels, a
// longer filter, or a smaller block.
constexpr Case kCases[] = {{"2ch_4096_b2048", 2, 4096, 2048},
                           {"8ch_4096_b2048", 8, 4096, 2048},
                           {"2ch_65536_b2048", 2, 65536, 2048},
                           {"2ch_4096_b256", 2, 4096, 256}};

using Signal = std::vector<std::vector<float>>; // per channel

// Sums user and system time of the whole process, so every thread's CPU counts, not only the
// calling one.
double ProcessCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Filters of the 24-bit filter scale (whole numbers, 4194304 is unity).
std::vector<std::vector<double>> MakeFilters(const Case& c) {
    // A fixed seed gives every run and both engines the same filters.
    std::mt19937 random(11);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    std::vector<std::vector<double>> filters(size_t(c.channels), std::vector<double>(size_t(c.taps)));
    for (auto& filter : filters)
        for (int k = 0; k < c.taps; ++k)
            filter[size_t(k)] =
                std::trunc(kFilterScaleUnity * 0.5 * noise(random) * std::exp(-4.0 * k / c.taps));
    return filters;
}

Signal MakeInput(int channels, long frames) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    Signal input(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(frames)));
    for (auto& channel : input)
        for (auto& sample : channel)
            sample = noise(random);
    return input;
}

double RunRoomfit(const Case& c, const std::vector<std::vector<double>>& filters, const Signal& input,
                  Signal& output) {
    // Filter setup happens before the clock starts, so only the per-block processing is timed.
    CCalculationContext context(c.block, c.channels, 0, 0);
    std::vector<const double*> taps;
    std::vector<uint32_t> lengths, rates;
    for (const auto& filter : filters) {
        taps.push_back(filter.data());
        lengths.push_back(uint32_t(filter.size()));
        rates.push_back(48000);
    }
    if (!context.SetFilters(taps.data(), lengths.data(), rates.data(), c.channels)) {
        std::fprintf(stderr, "SetFilters failed: %d\n", context.GetLastContextError());
        std::exit(1);
    }
    const long frames = long(input[0].size());
    std::vector<const float*> in(size_t(c.channels));
    std::vector<float*> out(size_t(c.channels));
    const double start = ProcessCpuSeconds();
    // main makes frames a whole multiple of the block, so every call gets a full block and the
    // pointers never run past the end.
    for (long position = 0; position < frames; position += c.block) {
        for (size_t ch = 0; ch < size_t(c.channels); ++ch) {
            in[ch] = input[ch].data() + position;
            out[ch] = output[ch].data() + position;
        }
        context.Calculate(in.data(), out.data(), c.block);
    }
    return ProcessCpuSeconds() - start;
}

// zita 4.0.3 returns from start_process before its level threads run; wait
// until every thread but this one sleeps (on its trigger) and the count holds.
void WaitForWorkerThreads() {
    // Polls every 20 ms and returns only after five consecutive polls that see an unchanged thread
    // count with every other thread sleeping. If the task directory cannot be opened, each poll
    // sees zero threads, all sleeping, so it returns after about 100 ms.
    int stableRounds = 0;
    size_t lastCount = 0;
    while (stableRounds < 5) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        size_t count = 0;
        bool allSleeping = true;
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (dirent* entry = readdir(tasks)) {
                // Skips the "." and ".." directory entries.
                if (entry->d_name[0] == '.')
                    continue;
                ++count;
                // The calling thread is running, so it is left out of the sleeping check.
                if (std::stol(entry->d_name) == long(gettid()))
                    continue;
                std::ifstream stat(std::string("/proc/self/task/") + entry->d_name + "/stat");
                std::string line;
                std::getline(stat, line);
                // The state letter follows the ") " that closes the thread name; rfind finds the
                // last parenthesis, so a name containing ')' still parses.
                const size_t close = line.rfind(')');
                // An unreadable or too short stat line counts as not sleeping.
                if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'S')
                    allSleeping = false;
            }
            closedir(tasks);
        }
        stableRounds = (allSleeping && count == lastCount) ? stableRounds + 1 : 0;
        lastCount = count;
    }
}

double RunZita(const Case& c, const std::vector<std::vector<double>>& filters, const Signal& input,
               Signal& output) {
    Convproc convolver;
    convolver.set_options(Convproc::OPT_FFTW_MEASURE | Convproc::OPT_VECTOR_MODE);
    if (convolver.configure(uint32_t(c.channels), uint32_t(c.channels), uint32_t(c.taps), uint32_t(c.block),
                            uint32_t(c.block), 8192, 0.0f) != 0) {
        std::fprintf(stderr, "zita configure failed\n");
        std::exit(1);
    }
    std::vector<float> taps(size_t(c.taps));
    for (int ch = 0; ch < c.channels; ++ch) {
        for (int k = 0; k < c.taps; ++k)
            taps[size_t(k)] = float(filters[size_t(ch)][size_t(k)] / kFilterScaleUnity);
        // Each input feeds only the output of the same number, matching the per-channel filtering
        // of the other engine.
        convolver.impdata_create(uint32_t(ch), uint32_t(ch), 1, taps.data(), 0, c.taps);
    }
    if (convolver.start_process(0, SCHED_OTHER) != 0) {
        std::fprintf(stderr, "zita start_process failed\n");
        std::exit(1);
    }
    // Worker startup happens before the clock starts, so it is left out of the timed span.
    WaitForWorkerThreads();
    const long frames = long(input[0].size());
    const double start = ProcessCpuSeconds();
    for (long position = 0; position < frames; position += c.block) {
        for (int ch = 0; ch < c.channels; ++ch)
            std::copy_n(input[size_t(ch)].data() + position, c.block, convolver.inpdata(uint32_t(ch)));
        convolver.process(true);
        for (int ch = 0; ch < c.channels; ++ch)
            std::copy_n(convolver.outdata(uint32_t(ch)), c.block, output[size_t(ch)].data() + position);
    }
    // The time is read before stopping, so teardown is not counted.
    const double seconds = ProcessCpuSeconds() - start;
    convolver.stop_process();
    // Waits until the workers have stopped before cleanup.
    while (!convolver.check_stop())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    convolver.cleanup();
    return seconds;
}

// Largest |a[n] - b[n + lag]| relative to b's peak.
double RelativeDifference(const Signal& a, const Signal& b, long lag) {
    // The peak is taken only over the compared span of b; if b is silent there, the absolute
    // difference is returned.
    double peak = 0.0;
    double difference = 0.0;
    for (size_t ch = 0; ch < a.size(); ++ch)
        for (size_t n = size_t(std::max(0L, -lag)); n < a[ch].size() && long(n) + lag < long(a[ch].size());
             ++n) {
            peak = std::max(peak, double(std::fabs(b[ch][n + lag])));
            difference = std::max(difference, double(std::fabs(a[ch][n] - b[ch][n + lag])));
        }
    return peak > 0.0 ? difference / peak : difference;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int rounds = 3;
    // --rounds is recognised only as the first argument; an unparsable count gives 0, which is
    // raised to 1.
    if (!arguments.empty() && arguments.front().rfind("--rounds=", 0) == 0) {
        rounds = std::max(1, std::atoi(arguments.front().c_str() + 9));
        arguments.erase(arguments.begin());
    }
    const double seconds = arguments.empty() ? 60.0 : std::atof(arguments.front().c_str());
    // Every argument after the seconds is a case name, so naming cases requires giving the seconds
    // first; no names runs every case.
    const std::vector<std::string> chosen(arguments.begin() + std::min<size_t>(arguments.size(), 1),
                                          arguments.end());
    for (const Case& c : kCases) {
        if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), c.name) == chosen.end())
            continue;
        // Rounded up to whole blocks: 60 s at a 2048-frame block is 60 × 48000 / 2048 = 1406.25,
        // so 1407 blocks, or 2881536 frames.
        const long blocks = long(std::ceil(seconds * 48000.0 / c.block));
        const long frames = blocks * c.block;
        const auto filters = MakeFilters(c);
        const Signal input = MakeInput(c.channels, frames);
        Signal ours(static_cast<size_t>(c.channels), std::vector<float>(static_cast<size_t>(frames)));
        Signal theirs(static_cast<size_t>(c.channels), std::vector<float>(static_cast<size_t>(frames)));
        double roomfitSeconds = RunRoomfit(c, filters, input, ours);
        double zitaSeconds = RunZita(c, filters, input, theirs);
        // Round 0 runs ours first, odd rounds run zita first, even rounds ours first; with 3
        // rounds each engine runs three times and keeps its minimum.
        for (int round = 1; round < rounds; ++round) { // alternating which engine goes first
            if (round % 2)
                zitaSeconds = std::min(zitaSeconds, RunZita(c, filters, input, theirs));
            roomfitSeconds = std::min(roomfitSeconds, RunRoomfit(c, filters, input, ours));
            if (round % 2 == 0)
                zitaSeconds = std::min(zitaSeconds, RunZita(c, filters, input, theirs));
        }
        // zita hands out each block's result from the same process() call (its first
        // partition is the block); ours comes one block later.
        const double perFrame = 1e9 / double(frames * c.channels);
        // A ratio above 1 means CCalculationContext used more CPU than zita for the same work.
        std::printf("case=%s frames=%ld roomfit_cpu_ns_per_frame=%.2f zita_cpu_ns_per_frame=%.2f ratio=%.3f "
                    "max_abs_diff=%.3g\n",
                    c.name, frames, roomfitSeconds * perFrame, zitaSeconds * perFrame,
                    roomfitSeconds / zitaSeconds, RelativeDifference(ours, theirs, -c.block));
        std::fflush(stdout);
    }
    return 0;
}
