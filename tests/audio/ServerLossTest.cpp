// The sound server going away under roomfit-cli: killed while measure
// records, while play plays and while devices lists, each command ends
// within 5 s with one line saying so and a non-zero status; once the server
// is back, a new devices run sees it. Runs under scripts/with-sound-server.
#include "audio/platform/pulse/PulseAudioSystem.h"
#include "engine/Engine.h"
#include "language/Languages.h"
#include "language/StringTable.h"
#include "tests/app/CliRunner.h"
#include "tests/audio/AudioTestSupport.h"
#include "tests/audio/PlayerTestSupport.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using roomfit::test::Quoted;
using roomfit::test::RunCli;
using roomfit::test::SlurpText;
using roomfit::test::TempDir;
using Clock = std::chrono::steady_clock;

// A shell command started in the background, outputs to files in dir.
class Background {
public:
    Background(const TempDir& dir, const std::string& command)
        : mOut(dir.file("bg-out.txt")), mErr(dir.file("bg-err.txt")) {
        mPid = fork();
        if (mPid == 0) {
            const int out = open(mOut.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err = open(mErr.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(out, 1);
            dup2(err, 2);
            execl("/bin/sh", "sh", "-c", ("exec " + command).c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Background() {
        if (mPid > 0 && !mExited) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }

    // The exit status once it has ended within the time, -1 when it has not.
    int waitFor(std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            int raw = 0;
            if (waitpid(mPid, &raw, WNOHANG) == mPid) {
                mExited = true;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    bool errContains(const std::string& text) const {
        return SlurpText(mErr).find(text) != std::string::npos;
    }
    std::string lastErrLine() const {
        std::string err = SlurpText(mErr);
        while (!err.empty() && err.back() == '\n')
            err.pop_back();
        return err.substr(err.rfind('\n') == std::string::npos ? 0 : err.rfind('\n') + 1);
    }

private:
    std::string mOut;
    std::string mErr;
    pid_t mPid = -1;
    bool mExited = false;
};

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The server running now: a restarted one has a new process id.
void KillServer() {
    const char* file = std::getenv("ROOMFIT_PULSE_PID_FILE");
    ASSERT_NE(file, nullptr) << "run under scripts/with-sound-server";
    const pid_t pid = pid_t(std::atoi(SlurpText(file).c_str()));
    ASSERT_GT(pid, 0);
    ASSERT_EQ(kill(pid, SIGKILL), 0);
}

const std::string kCli = std::string(ROOMFIT_BINARY_DIR) + "/bin/roomfit-cli ";

struct Case {
    const char* what;
    std::string command;
    const char* running; // on stderr once the command is at work
};

TEST(ServerLoss, EachCommandEndsWithinFiveSecondsWithOneLine) {
    TempDir dir;
    const std::string tone = dir.file("tone.wav");
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 2 " + Quoted(tone) + " synth 60 sine 440 vol 0.1").c_str()),
              0);
    const std::vector<Case> cases = {
        {"measure",
         kCli +
             "measure --output-device Speakers --input-device Speakers.monitor --mic-channel 1 --channels 1 "
             "--test-seconds 0.5 --json",
         "recording"},
        {"play", kCli + "play " + Quoted(tone), " / 1:00"},
        // devices ends in a moment: run it again and again until the server goes.
        {"devices", "sh -c 'while " + kCli + "devices >/dev/null; do echo listed >&2; done; exit 1'",
         "listed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Background run(dir, "env ROOMFIT_AUDIO=pulse " + c.command);
        ASSERT_TRUE(WaitUntil([&] { return run.errContains(c.running); }, std::chrono::seconds(20)));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(run.waitFor(std::chrono::milliseconds(0)), -1)
            << "ended before the server went: " << run.lastErrLine();
        ASSERT_NO_FATAL_FAILURE(KillServer());
        const auto killed = Clock::now();
        const int status = run.waitFor(std::chrono::seconds(5));
        ASSERT_NE(status, -1) << "still running 5 s after the server went away";
        std::printf(
            "%s ended %lld ms after the server went away\n", c.what,
            (long long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed).count());
        EXPECT_NE(status, 0);
        const std::string line = run.lastErrLine();
        EXPECT_NE(line.find("sound server"), std::string::npos) << line;

        // The server comes back, and a new run sees its devices.
        ASSERT_EQ(std::system("\"$ROOMFIT_SOUND_SERVER_RESTART\" >/dev/null 2>&1"), 0);
        const auto listed = RunCli(dir, "devices", "ROOMFIT_AUDIO=pulse");
        EXPECT_EQ(listed.status, 0) << listed.err;
        EXPECT_NE(listed.out.find("Speakers"), std::string::npos) << listed.out;
    }
}

} // namespace

namespace {

// The application's side: the Engine playing a file with its filters when the
// server goes. Both current devices are reported removed once each, the
// player stops, and nothing is left to play on.
TEST(ServerLoss, TheEngineTakesItsRemovalPath) {
    setenv("ROOMFIT_RESOURCES", ROOMFIT_SOURCE_DIR "/resources", 0);
    roomfit::test::EnsureQtApplication();
    PulseAudioSystem system;
    ASSERT_TRUE(system.isConnected()) << system.connectionError();
    roomfit::test::MainWindowStandIn window;
    const StringTable texts = StringTable::ForLanguage(kLanguageEnglish);
    Engine engine(&window, &texts, system);
    engine.setupAfterLaunch();
    ASSERT_NE(engine.currentOutputDevice(), nullptr);
    TempDir dir;
    engine.filterPlayback(true);
    engine.setUserFilePath(roomfit::test::MakeToneFile(dir.file("tone.wav"), 48000, 2, 30.0));
    ASSERT_TRUE(roomfit::test::RunEventsUntil([&] { return window.has("PlayingStarted"); }));

    ASSERT_NO_FATAL_FAILURE(KillServer());
    ASSERT_TRUE(roomfit::test::RunEventsUntil(
        [&] { return engine.outputDevices().empty() && engine.inputDevices().empty(); }, 5000));
    EXPECT_FALSE(engine.isPlayingUserSound());
    const auto count = [&](const char* message) {
        return std::count(window.messages.begin(), window.messages.end(), message);
    };
    EXPECT_EQ(count("CurrentOutputDeviceRemoved"), 1);
    EXPECT_EQ(count("CurrentInputDeviceRemoved"), 1);
    EXPECT_EQ(count("PlayingStopped"), 1);
    EXPECT_EQ(engine.currentOutputDevice(), nullptr);
    EXPECT_EQ(engine.currentInputDevice(), nullptr);
    engine.playUserSound(); // nothing to play on: refused, not a crash
    EXPECT_FALSE(engine.isPlayingUserSound());
    ASSERT_EQ(std::system("\"$ROOMFIT_SOUND_SERVER_RESTART\" >/dev/null 2>&1"), 0);
}

} // namespace
