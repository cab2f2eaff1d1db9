// roomfit-cli measure on the virtual devices: refusals before any sound, and Ctrl-C.
#include "tests/app/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using roomfit::test::Quoted;
using roomfit::test::RunCli;
using roomfit::test::TempDir;

const std::string kDevices = "measure --output 'Virtual Speakers' --input 'Virtual Microphone' ";

TEST(MeasureCliTest, RefusesBadRequestsWithOneLineBeforeAnySound) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "mine");
    std::ofstream(dir.file("mine/letter.txt")) << "x";
    struct Case {
        std::string args;
        const char* message;
    };
    const Case cases[] = {
        {"measure --output Nowhere --input 'Virtual Microphone' --mic-channel 1", "Nowhere"},
        {kDevices + "--mic-channel 2", "no channel 2"},
        {kDevices + "--mic-channel 1 --channels 3", "no channel 3"},
        {kDevices + "--mic-channel 1 --out /proc/roomfit", "cannot write"},
        {kDevices + "--mic-channel 1 --out " + Quoted(dir.file("mine")), "earlier export"},
        {kDevices + "--mic-channel 1 --plot " + Quoted(dir.file("mine")), "it is a folder"},
    };
    for (const Case& c : cases) {
        const auto run = RunCli(dir, c.args, "ROOMFIT_AUDIO=virtual");
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        EXPECT_EQ(run.err.find("testing the input"), std::string::npos) << c.args;
    }
    EXPECT_TRUE(std::filesystem::exists(dir.file("mine/letter.txt")));

    const auto noServer = RunCli(dir, "measure --output Speakers --input Speakers.monitor --mic-channel 1",
                                 "PULSE_SERVER=unix:/nonexistent/native ROOMFIT_AUDIO=pulse");
    EXPECT_EQ(noServer.status, 1);
    EXPECT_EQ(std::count(noServer.err.begin(), noServer.err.end(), '\n'), 1) << noServer.err;
}

TEST(MeasureCliTest, CtrlCCancelsTheRecordingAndExitsWith130) {
    TempDir dir;
    const std::string command = "ROOMFIT_AUDIO=virtual " ROOMFIT_BINARY_DIR "/bin/roomfit-cli " + kDevices +
                                "--mic-channel 1 --test-seconds 0.2 --out " + Quoted(dir.file("pack")) +
                                " 2>" + Quoted(dir.file("err.txt")) +
                                " & pid=$!; sleep 2; kill -INT $pid; wait $pid";
    std::ofstream(dir.file("run.sh")) << command << "\n";
    const int raw = std::system(("sh " + Quoted(dir.file("run.sh"))).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string err = roomfit::test::SlurpText(dir.file("err.txt"));
    EXPECT_NE(err.find("cancelling"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("pack"))); // nothing saved
}

} // namespace
