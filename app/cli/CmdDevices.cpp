/*
 * Implements the devices command. It prints every input and output device that the audio system's
 * handler reports, either as indented text or as one indented JSON document with "inputs" and
 * "outputs" arrays. The device lists come from a CliDevices opened while a CliEventLoop lives. If
 * the sound server is not connected, the command refuses with a failure status instead of printing
 * a list that may be short.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

namespace roomfit::cli {
namespace {

// A missing uid becomes an empty string. The device ID is widened to qint64 because QJsonValue has
// no unsigned integer type.
QJsonObject DeviceAsJson(const MacDevice& device) {
    QJsonArray channels;
    for (const auto& channel : device.channels())
        channels.append(QString::fromStdString(channel->name()));
    QJsonObject object;
    object["id"] = qint64(device.deviceID());
    object["uid"] = QString::fromStdString(device.uid().value_or(""));
    object["name"] = QString::fromStdString(device.name());
    object["transport"] = QString::fromStdString(device.transportTypeAsString());
    object["nominalSampleRate"] = device.nominalSampleRate();
    object["channels"] = channels;
    return object;
}

// An empty list still prints its title followed by "(none)", so both headings always appear.
void PrintDevices(const char* title, const MacDeviceList& devices) {
    std::printf("%s:\n", title);
    if (devices.empty())
        std::printf("  (none)\n");
    for (const auto& device : devices) {
        std::printf("  %u  %s  [%s, %g Hz]\n", device->deviceID(), device->name().c_str(),
                    device->transportTypeAsString().c_str(), device->nominalSampleRate());
        std::printf("      uid: %s\n", device->uid().value_or("").c_str());
        std::printf("      channels:");
        // A comma follows every channel except the one equal to the list's last pointer, giving
        // for example " 1 Left, 2 Right".
        for (const auto& channel : device->channels())
            std::printf(" %u %s%s", channel->channelID(), channel->name().c_str(),
                        channel == device->channels().back() ? "" : ",");
        std::printf("\n");
    }
}

int Run(const std::vector<std::string>& arguments) {
    const CliArgs args(arguments, {{"--json", false}});
    if (!args.positionals().empty())
        throw CliError("takes no positional arguments");

    // Locals are destroyed in reverse order, so devices is torn down before the loop it was
    // created under.
    CliEventLoop loop;
    CliDevices devices;
    const MacDeviceHandler& handler = devices.handler();
    // A server gone in the middle leaves the lists short: no list rather than a wrong one.
    if (!devices.system().isConnected())
        throw CliError(LostServerMessage(devices.system()), kExitFailure);

    // Both forms walk the same two handler lists; only the formatting differs.
    if (args.has("--json")) {
        QJsonArray inputs;
        QJsonArray outputs;
        for (const auto& device : handler.inputDevices())
            inputs.append(DeviceAsJson(*device));
        for (const auto& device : handler.outputDevices())
            outputs.append(DeviceAsJson(*device));
        QJsonObject root;
        root["inputs"] = inputs;
        root["outputs"] = outputs;
        std::fputs(QJsonDocument(root).toJson(QJsonDocument::Indented).constData(), stdout);
    } else {
        PrintDevices("Input devices", handler.inputDevices());
        PrintDevices("Output devices", handler.outputDevices());
    }
    // Reaching this point means the server was connected when checked, so listing ends with
    // success.
    return kExitOk;
}

const bool registered = RegisterCommand(
    {"devices", "list the input and output devices",
     "Usage: roomfit-cli devices [--json]\n\n"
     "Lists every input and output device with its ID, name, transport type, nominal sample rate\n"
     "and channel names. A device with inputs and outputs appears in both lists. Devices and\n"
     "channels are named on other commands by ID, UID or name; channel numbers start at 1.\n\n"
     "  --json   print {\"inputs\": [...], \"outputs\": [...]}, each device an object with\n"
     "           id, uid, name, transport, nominalSampleRate and channels\n\n"
     "The sound system is PulseAudio/PipeWire; ROOMFIT_AUDIO=virtual uses virtual devices.\n"
     "Example: roomfit-cli devices --json\n"
     "Exit status: 0 listed, 1 the sound server cannot be reached, 2 bad arguments.\n"
     "Environment: ROOMFIT_AUDIO (pulse or virtual), ROOMFIT_LOG_STDERR.\n",
     Run});

} // namespace
} // namespace roomfit::cli
