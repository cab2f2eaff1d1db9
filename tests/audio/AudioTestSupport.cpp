/*
 * Provides the Qt event-loop helpers, system-log capture, sine playback and sine measurement used
 * by the audio tests. One QCoreApplication is made on demand and held in a function-local static,
 * which a GoogleTest global environment creates before the tests and releases after them.
 * RunEventsUntil polls a predicate while pumping Qt events, and RunEventsFor reuses it with a
 * predicate that never holds. LogCapture registers a system-log observer for its lifetime and
 * stores lines under a mutex. TonePlayer fills output buffers from an audio callback with one
 * continuous sine per channel, and ToneAmplitude measures one frequency in a sample buffer.
 */
#include "tests/audio/AudioTestSupport.h"

#include "control/SystemLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace roomfit::test {

namespace {

// A function-local static is built on first call, so it is ready whenever EnsureQtApplication or
// the environment's TearDown reaches it.
std::unique_ptr<QCoreApplication>& Application() {
    static std::unique_ptr<QCoreApplication> application;
    return application;
}

} // namespace

void EnsureQtApplication() {
    // argc and argv are static because QCoreApplication keeps references to them for its whole
    // life, so stack locals would dangle.
    static int argc = 1;
    static char name[] = "audio-tests";
    static char* argv[] = {name, nullptr};
    // An application made elsewhere is left alone; only one made here is owned and later reset.
    if (!QCoreApplication::instance())
        Application() = std::make_unique<QCoreApplication>(argc, argv);
}

namespace {

// The application exists before any fixture is built: recorders and device
// handlers watch the event loop from their construction.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnsureQtApplication(); }
    // Gone before the program's static objects, which Qt's shutdown still uses.
    void TearDown() override { Application().reset(); }
};

// Registering during static initialisation makes the environment's SetUp run before any test; the
// pointer is kept only to force the call.
[[maybe_unused]] ::testing::Environment* const gQtEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment); // owned by GoogleTest

} // namespace

bool RunEventsUntil(const std::function<bool()>& done, int timeoutMs) {
    EnsureQtApplication();
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        // done() is tested first, so a predicate that already holds returns true even with a zero
        // timeout.
        if (timer.elapsed() > timeoutMs)
            return false;
        // Each pass handles events for at most 10 ms, then sleeps 1 ms so an idle wait does not
        // spin.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RunEventsFor(int milliseconds) {
    // The predicate never holds, so this always runs to the timeout and the false result is
    // dropped.
    RunEventsUntil([] { return false; }, milliseconds);
}

bool EngineStandIn::has(const std::string& message) const {
    return std::find(messages.begin(), messages.end(), message) != messages.end();
}

LogCapture::LogCapture() {
    // The lambda captures this; the destructor clears the observer so it is not called on a
    // destroyed object.
    SetSystemLogObserver([this](const std::string& line) {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
    });
}

LogCapture::~LogCapture() {
    SetSystemLogObserver({});
}

// Returns a copy under the lock, so callers search it without holding the mutex.
std::vector<std::string> LogCapture::lines() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
}

bool LogCapture::has(const std::string& line) const {
    const auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
}

bool LogCapture::hasLineStartingWith(const std::string& start) const {
    const auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& line) { return line.rfind(start, 0) == 0; });
}

TonePlayer::TonePlayer(AudioSystem& system, AudioDeviceID device, std::vector<Tone> tones)
    : mTones(std::move(tones)), mPhases(mTones.size(), 0.0) {
    // The player passes itself as Render's context. If opening fails, mStream stays null, start()
    // returns false and mSampleRate stays 0.
    mStream = system.openPlaybackStream(device, Render, nullptr, this);
    if (mStream)
        mSampleRate = mStream->format().sampleRate;
}

void TonePlayer::Render(void* context, float* const* channels, uint32_t channelCount, uint32_t frameCount) {
    auto* self = static_cast<TonePlayer*>(context);
    // Channels beyond the tone list are left unwritten, and tones beyond the channel count are
    // ignored.
    for (uint32_t c = 0; c < channelCount && c < self->mTones.size(); ++c) {
        const Tone& tone = self->mTones[c];
        double& phase = self->mPhases[c];
        // Example: 1000 Hz at 48000 Hz gives a step of 2π/48, about 0.131 radians per frame.
        const double step = 2.0 * M_PI * tone.frequency / self->mSampleRate;
        for (uint32_t i = 0; i < frameCount; ++i) {
            channels[c][i] = float(tone.amplitude * std::sin(phase));
            // The phase persists across callbacks so the sine stays continuous, and wrapping at 2π
            // keeps it small so precision does not drift.
            phase = std::fmod(phase + step, 2.0 * M_PI);
        }
    }
}

double ToneAmplitude(std::span<const float> samples, double frequency, double sampleRate) {
    // Example: 1000 samples of 1000 Hz at 48000 Hz hold 20.83 periods; flooring gives 20, so count
    // is 20 × 48 = 960 samples, avoiding leakage from a partial period.
    const double periods = std::floor(double(samples.size()) * frequency / sampleRate);
    const auto count = size_t(std::llround(periods * sampleRate / frequency));
    // Fewer samples than one period give count 0 and an amplitude of 0.
    if (count == 0 || count > samples.size())
        return 0.0;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < count; ++n)
        sum += double(samples[n]) * std::polar(1.0, -2.0 * M_PI * frequency * double(n) / sampleRate);
    // A sine of amplitude A summed over count samples has magnitude A·count/2, so doubling and
    // dividing by count returns A.
    return 2.0 * std::abs(sum) / double(count);
}

} // namespace roomfit::test
