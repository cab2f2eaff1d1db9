// roomfit-cli measure end to end on a private PulseAudio server: a null sink
// measured through its own monitor is a loopback whose true response is flat.
#include "core/WavFileIo.h"
#include "tests/app/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Gain in dB of the filter at frequency, by a direct Fourier sum.
double FilterGainDb(const std::vector<float>& taps, double frequency, double sampleRate) {
    double re = 0.0;
    double im = 0.0;
    for (size_t n = 0; n < taps.size(); ++n) {
        const double phase = 2.0 * std::numbers::pi * frequency * double(n) / sampleRate;
        re += taps[n] * std::cos(phase);
        im -= taps[n] * std::sin(phase);
    }
    return 10.0 * std::log10(re * re + im * im);
}

// Measures the loopback and checks that it is flat, and so are its filters.
void MeasureFlatLoopback() {
    roomfit::test::TempDir dir;
    const auto run = roomfit::test::RunCli(
        dir,
        "measure --output-device Speakers --input-device Speakers.monitor --mic-channel 1 --channels 1 "
        "--test-seconds 0.5 --json --name-prefix Loop --plain " +
            roomfit::test::Quoted(dir.file("plain")) + " --responses " +
            roomfit::test::Quoted(dir.file("responses")),
        "ROOMFIT_AUDIO=pulse");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.rfind("{\"channel\":1,", 0), 0u) << run.out;
    for (const char* pair : {"\"status\":\"ok\"", "\"noisy\":false", "\"dropouts\":0"})
        EXPECT_NE(run.out.find(pair), std::string::npos) << run.out;

    // The response is normalised to its mean level in the analysis interval.
    std::ifstream csv(dir.file("responses/LoopFront Left.csv"));
    ASSERT_TRUE(csv) << "no response written";
    std::string line;
    std::getline(csv, line);
    EXPECT_EQ(line, "frequency_hz,power,power_db");
    int checkedBins = 0;
    while (std::getline(csv, line)) {
        double frequency = 0.0, power = 0.0, powerDb = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%lf,%lf,%lf", &frequency, &power, &powerDb), 3) << line;
        if (frequency < 50.0 || frequency > 20000.0)
            continue;
        EXPECT_NEAR(powerDb, 0.0, 1.0) << frequency << " Hz";
        ++checkedBins;
    }
    EXPECT_GT(checkedBins, 1000);

    for (const char* name : {"LoopFront Left_44100.wav", "LoopFront Left_48000.wav"}) {
        WavChannel filter;
        std::string error;
        ASSERT_TRUE(ReadWavChannel(dir.file("plain/" + std::string(name)), 0, SIZE_MAX, filter, error))
            << name << ": " << error;
        for (double frequency = 50.0; frequency <= 20000.0; frequency *= 1.5)
            EXPECT_NEAR(FilterGainDb(filter.samples, frequency, double(filter.sampleRate)), 0.0, 1.0)
                << name << " " << frequency;
    }
}

// Processes that keep every core busy, as a compile or a browser does. Each
// ends by itself after a while and with the test process, and the destructor
// stops them on every way out of a test.
class BusyLoops {
public:
    explicit BusyLoops(int seconds) {
        for (long i = 0, cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)); i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                prctl(PR_SET_PDEATHSIG, SIGKILL);
                alarm(unsigned(seconds));
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                mChildren.push_back(pid);
        }
    }
    ~BusyLoops() {
        for (const pid_t pid : mChildren)
            kill(pid, SIGKILL);
        for (const pid_t pid : mChildren)
            waitpid(pid, nullptr, 0);
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;
    size_t count() const { return mChildren.size(); }

private:
    std::vector<pid_t> mChildren;
};

TEST(MeasurePulseTest, LoopbackThroughTheMonitorIsFlatAndSoAreItsFilters) {
    MeasureFlatLoopback();
}

// The busy loops run at ordinary priority: the streams' buffers (and real-time
// scheduling where the system grants it) keep the sweep and the recording whole.
TEST(MeasurePulseTest, LoopbackOnAMachineKeptBusyIsStillFlatWithoutDropouts) {
    const BusyLoops busy(90);
    ASSERT_GE(busy.count(), 1u);
    MeasureFlatLoopback();
}

} // namespace
