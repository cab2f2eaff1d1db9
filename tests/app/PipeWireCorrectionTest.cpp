// The correction on PipeWire, end to end, on the private instance of
// scripts/with-pipewire: the README's commands write the filter-chain
// configuration, the instance restarts, and the test sweep played into
// "Roomfit room correction" comes out of the default sink's monitor shaped by
// the 48 kHz filters times the configuration's gain.
#include "core/WavFileIo.h"
#include "tests/app/CliRunner.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numbers>
#include <regex>

namespace {

using roomfit::test::Quoted;
using roomfit::test::SlurpText;
using roomfit::test::TempDir;

constexpr size_t kPeriod = 16384; // the test sweep repeats every kPeriod samples
constexpr double kRate = 48000.0; // the graph's rate

int Shell(const std::string& command) {
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The shell block of the README's PipeWire section, with the restart line
// pointed at the private instance.
std::string ReadmeCommands() {
    const std::string readme = SlurpText(ROOMFIT_SOURCE_DIR "/README.md");
    const size_t section = readme.find("## Room correction on PipeWire");
    const size_t begin = readme.find("```sh\n", section);
    const size_t end = readme.find("```", begin + 6);
    if (section == std::string::npos || begin == std::string::npos || end == std::string::npos)
        return {};
    std::string commands = readme.substr(begin + 6, end - begin - 6);
    const std::string restart = "systemctl --user restart pipewire";
    const size_t at = commands.find(restart);
    if (at == std::string::npos)
        return {};
    return commands.replace(at, restart.size(), "\"$ROOMFIT_PIPEWIRE_RESTART\"");
}

// |X(f)| of samples by a direct Fourier sum.
double Magnitude(const float* samples, size_t count, double frequency, double rate) {
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < count; ++n)
        sum += double(samples[n]) * std::polar(1.0, -2.0 * std::numbers::pi * frequency * double(n) / rate);
    return std::abs(sum);
}

std::vector<float> ReadChannel(const std::string& path, unsigned channel) {
    WavChannel wav;
    std::string error;
    EXPECT_TRUE(ReadWavChannel(path, channel, SIZE_MAX, wav, error)) << path << ": " << error;
    return wav.samples;
}

TEST(PipeWireCorrection, TheReadmeConfigurationPlaysThroughTheFiltersAtTheirGain) {
    ASSERT_NE(std::getenv("ROOMFIT_PIPEWIRE_RESTART"), nullptr) << "run under scripts/with-pipewire";
    TempDir dir;
    const std::string cli = ROOMFIT_BINARY_DIR "/bin/roomfit-cli";
    for (const auto& [name, seed] : {std::pair{"left", "1"}, std::pair{"right", "2"}})
        ASSERT_EQ(Shell(cli + " simulate -o " + Quoted(dir.file(std::string(name) + ".wav")) + " --seed " +
                        seed + " 2>/dev/null"),
                  0);

    const std::string commands = ReadmeCommands();
    ASSERT_FALSE(commands.empty()) << "no PipeWire commands in the README";
    std::ofstream(dir.file("readme.sh")) << "set -e\ncd " << Quoted(dir.path().string())
                                         << "\nPATH=" << Quoted(ROOMFIT_BINARY_DIR "/bin") << ":$PATH\n"
                                         << commands;
    ASSERT_EQ(Shell("sh " + Quoted(dir.file("readme.sh")) + " >" + Quoted(dir.file("readme.log")) + " 2>&1"),
              0)
        << SlurpText(dir.file("readme.log"));

    const std::string home = std::getenv("HOME");
    const std::string config = SlurpText(home + "/.config/pipewire/pipewire.conf.d/roomfit-correction.conf");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(config, match, std::regex(R"(gain\s*=\s*([0-9.]+))"))) << config;
    const double gain = std::stod(match[1]);
    EXPECT_LT(gain, 1.0) << "the filters boost, so the level is lowered";

    // The sink appears once the restarted instance has loaded the filter chain.
    ASSERT_EQ(
        Shell("for i in $(seq 100); do pactl list short sinks | grep -q effect_input.roomfit && exit 0; "
              "sleep 0.05; done; exit 1"),
        0);

    // The sweep on both channels, recorded from the default sink's monitor.
    const std::vector<float> sweep = ReadChannel(ROOMFIT_SOURCE_DIR "/resources/ts.wav", 0);
    ASSERT_GE(sweep.size(), 4 * kPeriod);
    {
        std::vector<float> stereo;
        for (float sample : sweep)
            stereo.insert(stereo.end(), {sample, sample});
        std::ofstream(dir.file("sweep.raw"), std::ios::binary)
            .write(reinterpret_cast<const char*>(stereo.data()),
                   std::streamsize(stereo.size() * sizeof(float)));
    }
    const std::string format = " --format=float32le --rate=48000 --channels=2 --raw ";
    ASSERT_EQ(Shell("parec -d Speakers.monitor" + format + ">" + Quoted(dir.file("out.raw")) +
                    " & rec=$!; sleep 0.5; pacat -d effect_input.roomfit" + format + "<" +
                    Quoted(dir.file("sweep.raw")) + "; status=$?; sleep 0.5; kill $rec; exit $status"),
              0);
    const std::vector<unsigned char> bytes = roomfit::test::ReadFileBytes(dir.file("out.raw"));
    std::vector<float> recorded(bytes.size() / sizeof(float));
    std::memcpy(recorded.data(), bytes.data(), recorded.size() * sizeof(float));

    // One period of the output, once the filters have filled (a period after the
    // sound begins): the sweep repeats, so |Y| / |X| is the chain's response.
    size_t onset = 0;
    while (onset < recorded.size() && std::fabs(recorded[onset]) < 1e-4f)
        ++onset;
    onset -= onset % 2;
    const size_t start = onset + 2 * kPeriod;
    ASSERT_LE(start + 2 * kPeriod, recorded.size()) << "the recording holds no steady period";

    int checked = 0;
    for (unsigned channel = 0; channel < 2; ++channel) {
        const std::string name = channel == 0 ? "Left" : "Right";
        const std::vector<float> filter =
            ReadChannel(home + "/.local/share/roomfit/filters/" + name + "_48000.wav", 0);
        std::vector<float> out(kPeriod);
        for (size_t n = 0; n < kPeriod; ++n)
            out[n] = recorded[start + 2 * n + channel];
        for (double wanted = 50.0; wanted <= 16000.0; wanted *= 1.25) {
            const double frequency = std::round(wanted * kPeriod / kRate) * kRate / kPeriod; // a bin
            const double measured = Magnitude(out.data(), kPeriod, frequency, kRate) /
                                    Magnitude(sweep.data(), kPeriod, frequency, kRate);
            const double expected = gain * Magnitude(filter.data(), filter.size(), frequency, kRate);
            EXPECT_NEAR(20.0 * std::log10(measured / expected), 0.0, 0.5)
                << name << " at " << frequency << " Hz";
            ++checked;
        }
    }
    EXPECT_GT(checked, 50);
}

} // namespace
