// roomfit-cli measure on the virtual devices: refusals before any sound, and Ctrl-C.
#include "tests/app/CliRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using roomfit::test::Quoted;
using roomfit::test::RunCli;
using roomfit::test::TempDir;

// Ends in a space so each case can append its own flags straight after it.
const std::string kDevices =
    "measure --output-device 'Virtual Speakers' --input-device 'Virtual Microphone' ";

TEST(MeasureCliTest, RefusesBadRequestsWithOneLineBeforeAnySound) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "mine");
    std::ofstream(dir.file("mine/letter.txt")) << "x";
    struct Case {
        std::string args;
        const char* message;
    };
    // Each case pairs an argument string with a fragment its one-line refusal must contain.
    // Together they cover an unknown device, missing channels, unwritable or occupied output
    // paths, a bad --plot target, a repeated channel, an out-of-range volume, --replace without
    // --out, and the renamed --output and --input flags.
    const Case cases[] = {
        {"measure --output-device Nowhere --input-device 'Virtual Microphone' --mic-channel 1", "Nowhere"},
        {kDevices + "--mic-channel 2", "no channel 2"},
        {kDevices + "--mic-channel 1 --channels 3", "no channel 3"},
        {kDevices + "--mic-channel 1 --out /proc/roomfit", "cannot write"},
        {kDevices + "--mic-channel 1 --out " + Quoted(dir.file("mine")), "earlier export"},
        {kDevices + "--mic-channel 1 --plot " + Quoted(dir.file("mine")), "it is a folder"},
        {kDevices + "--mic-channel 1 --plot " + Quoted(dir.file("mine/letter.txt")), "is not a PNG picture"},
        {kDevices + "--mic-channel 1 --channels 1,2,1", "channel 1 is listed twice"},
        {kDevices + "--mic-channel 1 --volume 3dB", "--volume must be from 0 to 1"},
        {kDevices + "--mic-channel 1 --replace", "--replace goes with --out"},
        {"measure --output 'Virtual Speakers' --input-device 2 --mic-channel 1",
         "--output is now --output-device"},
        {"measure --output-device 1 --input 2 --mic-channel 1", "--input is now --input-device"},
    };
    for (const Case& c : cases) {
        const auto run = RunCli(dir, c.args, "ROOMFIT_AUDIO=virtual");
        EXPECT_NE(run.status, 0) << c.args;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << c.args << ": " << run.err;
        // The "testing the input" text must be absent from stderr, which shows that the run was
        // refused before that stage began.
        EXPECT_EQ(run.err.find("testing the input"), std::string::npos) << c.args;
    }
    // The refused --out and --plot cases aimed at "mine" left its file in place, so a refusal does
    // not delete or overwrite anything.
    EXPECT_TRUE(std::filesystem::exists(dir.file("mine/letter.txt")));

    // PULSE_SERVER points at a socket path that does not exist, so the pulse backend cannot
    // connect. The failure must still be exit status 1 with exactly one line on stderr.
    const auto noServer =
        RunCli(dir, "measure --output-device Speakers --input-device Speakers.monitor --mic-channel 1",
               "PULSE_SERVER=unix:/nonexistent/native ROOMFIT_AUDIO=pulse");
    EXPECT_EQ(noServer.status, 1);
    EXPECT_EQ(std::count(noServer.err.begin(), noServer.err.end(), '\n'), 1) << noServer.err;
}

// Capture blocks lost on purpose by the virtual backend: the channel is not
// analysed (no 4005 or 4006), the user is told why, and nothing is saved.
TEST(MeasureCliTest, RecordingWithGapsEndsWithTheDropoutMessageAndStatus) {
    // Tells the virtual backend to run faster and to lose capture blocks on purpose.
    const std::string gaps = "ROOMFIT_AUDIO=virtual ROOMFIT_VIRTUAL_SPEED=10 ROOMFIT_VIRTUAL_DROP_EVERY=1000";
    const std::string message = "the recording was interrupted ";
    // The same interrupted run is checked twice, once for JSON output and once for the text
    // report.
    for (const bool json : {true, false}) {
        TempDir dir;
        const auto run = RunCli(dir,
                                kDevices + "--mic-channel 1 --channels 1 --test-seconds 0.2 --out " +
                                    Quoted(dir.file("pack")) + (json ? " --json" : ""),
                                gaps);
        // Status 4 marks an interrupted recording, distinct from a refusal or a crash.
        EXPECT_EQ(run.status, 4) << run.err;
        const size_t at = run.err.find("roomfit-cli measure: " + message);
        ASSERT_NE(at, std::string::npos) << run.err;
        EXPECT_NE(run.err.find(" times; close other programs and measure again\n", at), std::string::npos)
            << run.err;
        for (const char* code : {"4005", "4006"}) {
            EXPECT_EQ(run.out.find(code), std::string::npos) << run.out;
            EXPECT_EQ(run.err.find(code), std::string::npos) << run.err;
        }
        if (json) {
            // rfind with position 0 matches only at the start, so stdout must begin with this
            // object.
            EXPECT_EQ(run.out.rfind("{\"channel\":1,\"dropouts\":", 0), 0u) << run.out;
            EXPECT_NE(run.out.find("\"status\":\"interrupted\""), std::string::npos) << run.out;
            // A single newline means the JSON report is exactly one line.
            EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
        } else {
            EXPECT_NE(run.out.find(message), std::string::npos) << run.out;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("pack")));
    }
}

TEST(MeasureCliTest, CtrlCCancelsTheRecordingAndExitsWith130) {
    TempDir dir;
    // ROOMFIT_BINARY_DIR is joined by adjacent string-literal concatenation, so it must expand to
    // a string literal. The CLI runs in the background, and two seconds later the script sends it
    // SIGINT. wait $pid passes the CLI's exit code on as the script's own.
    const std::string command = "ROOMFIT_AUDIO=virtual " ROOMFIT_BINARY_DIR "/bin/roomfit-cli " + kDevices +
                                "--mic-channel 1 --test-seconds 0.2 --out " + Quoted(dir.file("pack")) +
                                " 2>" + Quoted(dir.file("err.txt")) +
                                " & pid=$!; sleep 2; kill -INT $pid; wait $pid";
    std::ofstream(dir.file("run.sh")) << command << "\n";
    const int raw = std::system(("sh " + Quoted(dir.file("run.sh"))).c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    // 130 follows the shell convention of 128 plus SIGINT's number, 2.
    EXPECT_EQ(WEXITSTATUS(raw), 130);
    const std::string err = roomfit::test::SlurpText(dir.file("err.txt"));
    EXPECT_NE(err.find("cancelling"), std::string::npos) << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("pack"))); // nothing saved
}

// Measuring one loudspeaker again replaces its filters in the pack and keeps the other's.
TEST(MeasureCliTest, ReMeasuringOneChannelKeepsTheOtherInThePack) {
    TempDir dir;
    const std::string measure =
        kDevices + "--mic-channel 1 --test-seconds 0 --out " + Quoted(dir.file("pack"));
    const std::string fast = "ROOMFIT_AUDIO=virtual ROOMFIT_VIRTUAL_SPEED=10"; // a busy machine keeps up
    const auto both = RunCli(dir, measure + " --channels 1,2", fast);
    ASSERT_EQ(both.status, 0) << both.err;
    // The pack stores each loudspeaker's filter under NOLD. These two files are the ones the
    // second run must treat differently.
    const std::string left = dir.file("pack/NOLD/Left.fir"), right = dir.file("pack/NOLD/Right.fir");
    const std::string leftBefore = roomfit::test::SlurpText(left),
                      rightBefore = roomfit::test::SlurpText(right);
    // Both files must be non-empty, or the later equality check could pass on two empty reads.
    ASSERT_FALSE(leftBefore.empty());
    ASSERT_FALSE(rightBefore.empty());

    // Runs into the same --out but measures only channel 2, so channel 1's file is expected to
    // stay untouched.
    const auto again = RunCli(dir, measure + " --channels 2", fast);
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(roomfit::test::SlurpText(left), leftBefore) << "the other channel's filter stays";
    EXPECT_NE(roomfit::test::SlurpText(right), rightBefore) << "a new measurement, new noise";
}

// A log of a measurement (stderr a pipe) holds whole lines, not carriage-return frames.
TEST(MeasureCliTest, ProgressThroughAPipeIsAFewWholeLines) {
    TempDir dir;
    // The order "2>&1 >/dev/null" first sends stderr into the pipe to cat, then discards stdout.
    // The CLI therefore sees a pipe, not a terminal, on stderr. echo $? keeps the CLI's own
    // status, because the pipeline reports cat's.
    std::ofstream(dir.file("run.sh"))
        << "{ ROOMFIT_AUDIO=virtual ROOMFIT_VIRTUAL_SPEED=4 " ROOMFIT_BINARY_DIR "/bin/roomfit-cli "
        << kDevices << "--mic-channel 1 --channels 1,2 --test-seconds 1 2>&1 >/dev/null; echo $? >"
        << Quoted(dir.file("status.txt")) << "; } | cat >" << Quoted(dir.file("err.txt")) << "\n";
    // std::system returns the status of the pipeline, which is cat's. The CLI's status is checked
    // next, from status.txt.
    ASSERT_EQ(std::system(("sh " + Quoted(dir.file("run.sh"))).c_str()), 0);
    EXPECT_EQ(roomfit::test::SlurpText(dir.file("status.txt")), "0\n");
    const std::string err = roomfit::test::SlurpText(dir.file("err.txt"));
    // A carriage return would mean the terminal-style progress redraw had leaked into the pipe.
    EXPECT_EQ(err.find('\r'), std::string::npos) << err;
    // Caps the number of progress lines, so the log holds a few lines rather than one line per
    // meter update.
    EXPECT_LT(std::count(err.begin(), err.end(), '\n'), 100) << err;
    EXPECT_NE(err.find("recording  level"), std::string::npos) << err; // the meter, in a few lines
    EXPECT_NE(err.find(" / 30 s"), std::string::npos) << err;
}

} // namespace
