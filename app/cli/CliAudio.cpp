/*
 * Sets up what the commands that use devices need: a Qt application for the event loop, a
 * connected audio system, and lookups that turn a user's text into a device or a channel.
 * CliDevices ties these together. It opens the system, builds a MacDeviceHandler that reports to a
 * CliDeviceObserver, and each input or output lookup stores its result in that observer as the
 * current device. Lookups try stricter matchers first and stop at the first one that finds
 * anything; several hits throw instead of guessing.
 */
#include "app/cli/CliAudio.h"

#include "app/cli/CliCommand.h"

#include <QApplication>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

namespace roomfit::cli {

namespace {

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The unsigned char cast keeps negative char values out of tolower, which is only
               // defined for unsigned char values and EOF.
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsWholeNumber(const std::string& text) {
    // Digits only, at most ten of them, before the text is read with stoul.
    return !text.empty() && text.size() <= 10 && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
}

// The only element matching, in order of the matchers; throws when ambiguous.
template <typename T, typename Matcher>
T* UniqueMatch(const std::vector<T*>& candidates, Matcher matches, const std::string& what,
               const std::string& text) {
    std::vector<T*> found;
    for (T* candidate : candidates)
        if (matches(*candidate))
            found.push_back(candidate);
    if (found.size() > 1)
        throw CliError(what + " '" + text + "' is ambiguous: name it by its ID");
    // nullptr means no match, so the caller can fall through to a looser matcher.
    return found.empty() ? nullptr : found.front();
}

} // namespace

CliEventLoop::CliEventLoop(bool drawing) {
    if (drawing) {
        // Set before the QApplication exists, because the platform is chosen when it is
        // constructed. The members mArgc and mArgv outlive the application, as Qt requires for
        // argc and argv.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        mApplication = std::make_unique<QApplication>(mArgc, mArgv);
    } else {
        mApplication = std::make_unique<QCoreApplication>(mArgc, mArgv);
    }
}

std::unique_ptr<AudioSystem> OpenAudioSystem() {
    std::string error;
    std::unique_ptr<AudioSystem> system = AudioSystem::create(&error);
    if (!system)
        throw CliError(error, kExitBadInput);
    if (!system->isConnected())
        throw CliError("cannot reach the sound server: " + system->connectionError(), kExitFailure);
    return system;
}

bool ServerWentAway(const AudioSystem& system) {
    // Polls for up to 25 × 20 ms = 0.5 s and stops early once the connection drops.
    for (int i = 0; i < 25 && system.isConnected(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return !system.isConnected();
}

std::string LostServerMessage(const AudioSystem& system) {
    const std::string reason = system.connectionError();
    return "lost the connection to the sound server" + (reason.empty() ? "" : " (" + reason + ")");
}

MacDevice* FindDevice(const MacDeviceList& devices, const std::string& text, const char* what) {
    std::vector<MacDevice*> all;
    for (const auto& device : devices)
        all.push_back(device.get());
    const std::string kind = std::string(what) + " device";
    // A number is tried as an ID first. If no ID matches, it still goes on to the UID and name
    // matchers.
    if (IsWholeNumber(text)) {
        const auto id = std::stoul(text);
        if (MacDevice* found = UniqueMatch(
                all, [&](MacDevice& d) { return d.deviceID() == id; }, kind, text))
            return found;
    }
    if (MacDevice* found = UniqueMatch(
            all, [&](MacDevice& d) { return d.uid().value_or("") == text; }, kind, text))
        return found;
    if (MacDevice* found = UniqueMatch(
            all, [&](MacDevice& d) { return d.name() == text; }, kind, text))
        return found;
    if (MacDevice* found = UniqueMatch(
            all, [&](MacDevice& d) { return EqualIgnoringCase(d.name(), text); }, kind, text))
        return found;
    throw CliError("no " + kind + " '" + text + "' (see roomfit-cli devices)");
}

MacChannel* FindChannel(const MacDevice& device, const std::string& text) {
    std::vector<MacChannel*> all;
    for (const auto& channel : device.channels())
        all.push_back(channel.get());
    // A whole number is compared only with channel IDs; it is never tried as a name.
    if (IsWholeNumber(text)) {
        const auto number = std::stoul(text);
        for (MacChannel* channel : all)
            if (channel->channelID() == number)
                return channel;
        throw CliError("device '" + device.name() + "' has no channel " + text + " (it has " +
                       std::to_string(all.size()) + ")");
    }
    if (MacChannel* found = UniqueMatch(
            all, [&](MacChannel& c) { return c.name() == text; }, "channel", text))
        return found;
    if (MacChannel* found = UniqueMatch(
            all, [&](MacChannel& c) { return EqualIgnoringCase(c.name(), text); }, "channel", text))
        return found;
    throw CliError("device '" + device.name() + "' has no channel '" + text + "'");
}

} // namespace roomfit::cli

namespace roomfit::cli {

CliDevices::CliDevices() : mSystem(OpenAudioSystem()) {
    // mHandler is declared after mSystem and mObserver, so it is destroyed before the system and
    // observer it was given.
    mHandler = std::make_unique<MacDeviceHandler>(&mObserver, *mSystem);
    // Fills the input and output lists before any lookup.
    mHandler->updateDevicesAfterStartUp();
}

MacDevice* CliDevices::input(const std::string& text) {
    mObserver.rInputDevice = FindDevice(mHandler->inputDevices(), text, "input");
    return mObserver.rInputDevice;
}

MacDevice* CliDevices::output(const std::optional<std::string>& text) {
    mObserver.rOutputDevice =
        text ? FindDevice(mHandler->outputDevices(), *text, "output") : mHandler->defaultOutputDevice();
    if (!mObserver.rOutputDevice)
        throw CliError("there is no output device", kExitFailure);
    return mObserver.rOutputDevice;
}

void RequireSampleRate(MacDevice& device, double rate) {
    // Rates are compared as floats. The device is changed only when it is not already at the rate,
    // and only if it accepts the rate and setSampleRate returns 0.
    if (float(device.nominalSampleRate()) != float(rate) &&
        (!device.isValidSampleRate(float(rate)) || device.setSampleRate(float(rate)) != 0))
        throw CliError(
            "The sample rate for this device can not be set to 48.000Hz. Please try setting the sample "
            "rate of this device to 48.000Hz externally.",
            kExitFailure);
}

} // namespace roomfit::cli
