/*
 * Implements the plot command. Each positional argument becomes a named channel holding one or
 * more recordings. Every file is read first, and then each channel's recordings are analysed in
 * order into MacMeasurement objects, skipping the ones that fail. Channels with at least one
 * measurement become PictureChannels, which hold raw pointers into the InputChannels, so inputs
 * must stay alive until WriteGraphPicture returns. The picture goes to a staged file that is
 * committed afterwards, and any failed recording still makes the exit status kExitMeasurement.
 */
#include "app/cli/CliArgs.h"
#include "app/cli/CliAudio.h"
#include "app/cli/CliCommand.h"
#include "app/cli/CliFiles.h"
#include "app/cli/CliOutputs.h"
#include "app/cli/GraphPictureOutput.h"
#include "app/cli/MeasurementRun.h"
#include "control/MacMeasurement.h"
#include "measurement/CMeasurement.h"
#include "measurement/CMeasurementException.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

namespace roomfit::cli {
namespace {

constexpr size_t kMaxChannels = 8; // one per colour of the pool

struct InputChannel {
    std::string name;
    std::vector<std::string> paths; // oldest first
    // Owns the analysed records. It can end up shorter than paths, because failed analyses are
    // skipped.
    std::vector<std::unique_ptr<MacMeasurement>> measurements;
};

// "NAME=a.wav,b.wav" (several recordings of one channel) or "a.wav" (named after the file).
InputChannel ParseInput(const std::string& text) {
    InputChannel channel;
    std::string files = text;
    const size_t equals = text.find('=');
    // An "=" counts as the name separator only when no "/" comes before it, so dir/a=b.wav stays a
    // file. When there is no "/", find returns npos, which exceeds any position.
    if (equals != std::string::npos && text.find('/') > equals) {
        channel.name = text.substr(0, equals);
        files = text.substr(equals + 1);
        if (channel.name.empty())
            throw CliError("'" + text + "': the channel name before '=' is empty");
    }
    std::stringstream list(files);
    std::string path;
    // Empty items are dropped, so "a.wav,,b.wav" gives two paths and "," gives none.
    while (std::getline(list, path, ','))
        if (!path.empty())
            channel.paths.push_back(path);
    if (channel.paths.empty())
        throw CliError("'" + text + "' names no recording");
    if (channel.name.empty())
        channel.name = std::filesystem::path(channel.paths.front()).stem().string();
    return channel;
}

// Analyses the recordings of one channel into its measurements; returns how
// many failed (left out, as the measurement tab drops a failed measurement).
int AnalyseInto(InputChannel& input, std::vector<std::vector<float>>& recordings) {
    int failed = 0;
    // recordings[m] matches paths[m] because ReadRecordings filled them in the same order. Each
    // recording is moved out here and left empty.
    for (size_t m = 0; m < input.paths.size(); ++m) {
        std::fprintf(stderr, "Analysing %s: %s\n", input.name.c_str(), input.paths[m].c_str());
        auto record = std::make_unique<CMeasurement>();
        record->Init();
        record->SetMsrName(input.name.c_str());
        FillMeasurementRecording(*record, std::move(recordings[m]));
        // A non-zero code marks a failed calculation, and that record is dropped along with its
        // recording.
        const int32_t error = CalculateWithShippedReferences(*record);
        if (error != 0) {
            std::fprintf(stderr, "roomfit-cli plot: %s: the measurement failed (%d: %s); left out\n",
                         input.paths[m].c_str(), error, MeasurementErrorText(error));
            ++failed;
            continue;
        }
        // The MacMeasurement takes the calculated record, and the InputChannel keeps the
        // MacMeasurement alive for drawing.
        auto measurement = std::make_unique<MacMeasurement>("");
        measurement->setCalculatedRecord(std::move(record));
        input.measurements.push_back(std::move(measurement));
    }
    return failed;
}

GraphPictureSettings PictureSettings(const CliArgs& args) {
    GraphPictureSettings settings;
    settings.responses = !args.has("--no-responses");
    settings.ghosts = !args.has("--no-ghosts");
    settings.filters = args.has("--filters");
    settings.fills = !args.has("--no-fills");
    settings.scale = args.number("--scale", 1.0);
    // Written as !(in range), so a NaN scale is refused too.
    if (!(settings.scale >= 1.0 && settings.scale <= 4.0))
        throw CliError("--scale must be from 1 to 4");
    return settings;
}

// Every file is read before the first analysis, so a bad one ends the command at once.
std::vector<std::vector<std::vector<float>>> ReadRecordings(const std::vector<InputChannel>& inputs,
                                                            unsigned fileChannel) {
    std::vector<std::vector<std::vector<float>>> recordings;
    for (const InputChannel& input : inputs) {
        recordings.emplace_back();
        for (const std::string& path : input.paths)
            recordings.back().push_back(ReadRecordingFile(path, fileChannel));
    }
    return recordings;
}

int Run(const std::vector<std::string>& rawArgs) {
    const CliArgs args(rawArgs, {{"-o", true},
                                 {"--output", true},
                                 {"--filters", false},
                                 {"--no-responses", false},
                                 {"--no-ghosts", false},
                                 {"--no-fills", false},
                                 {"--scale", true},
                                 {"--channel", true}});
    // -o takes precedence over --output when both are given.
    const auto output = args.value("-o") ? args.value("-o") : args.value("--output");
    if (!output)
        throw CliError("needs -o FILE.png (see --help)");
    // The output is checked before any recording is read or analysed, so a bad target costs no
    // analysis.
    CheckOutputFile(*output, OutputKind::Png, "-o");
    if (args.positionals().empty())
        throw CliError("expects at least one recording (see --help)");
    // At most 8 channels are accepted, since each channel takes one colour.
    if (args.positionals().size() > kMaxChannels)
        throw CliError("at most 8 channels can be drawn, got " + std::to_string(args.positionals().size()));
    const GraphPictureSettings settings = PictureSettings(args);
    const long fileChannel = args.integer("--channel", 1);
    // The number is converted to a 0-based index below, so --channel 1 reads the file's first
    // channel.
    if (fileChannel < 1 || fileChannel > 65535)
        throw CliError("--channel: must be 1 or more, got " + std::to_string(fileChannel));

    std::vector<InputChannel> inputs;
    for (const std::string& text : args.positionals())
        inputs.push_back(ParseInput(text));
    auto recordings = ReadRecordings(inputs, unsigned(fileChannel - 1));

    CliEventLoop loop(true);
    int failed = 0;
    std::vector<PictureChannel> drawn;
    std::vector<std::string> names;
    for (size_t c = 0; c < inputs.size(); ++c) {
        InputChannel& input = inputs[c];
        failed += AnalyseInto(input, recordings[c]);
        // A channel with no successful measurement is left out of the picture and out of the title
        // names.
        if (input.measurements.empty())
            continue;
        PictureChannel channel{input.name, {}};
        for (const auto& measurement : input.measurements)
            channel.measurements.push_back(measurement.get());
        drawn.push_back(std::move(channel));
        names.push_back(input.name);
    }
    // When every recording failed, nothing is written and the exit status is kExitMeasurement.
    if (drawn.empty())
        throw CliError("no recording could be analysed; nothing written", kExitMeasurement);

    StagedFile staged(*output);
    WriteGraphPicture(staged.path(), drawn, GraphPictureTitle("recordings", names), settings);
    CommitStaged({&staged});
    std::fprintf(stderr, "Picture written to %s\n", output->c_str());
    // A partial failure still writes the picture but reports kExitMeasurement.
    return failed > 0 ? kExitMeasurement : kExitOk;
}

const bool registered = RegisterCommand(
    {"plot", "draw the measured responses and correction filters of recordings as a PNG picture",
     "Usage: roomfit-cli plot -o FILE.png [--filters] [--no-responses] [--no-ghosts]\n"
     "                        [--no-fills] [--scale S] [--channel N] INPUT...\n"
     "\n"
     "Analyses each recording as 'analyze' does and draws the result as the\n"
     "application's response graph: 18 Hz to 32 kHz, +12 to -12 dB, each channel in\n"
     "its own colour with a legend, under a title line with the date and the channels.\n"
     "No display is needed.\n"
     "\n"
     "INPUT            a recording (the channel is named after the file), or\n"
     "                 NAME=a.wav,b.wav: several recordings of one channel, oldest first;\n"
     "                 the last is the newest, the older ones are drawn faintly as ghosts.\n"
     "                 At most 8 channels.\n"
     "  -o FILE.png    the picture to write (replaced when it exists)\n"
     "  --filters      also draw each channel's correction filter (its gain in dB)\n"
     "  --no-responses leave out the measured responses (and so the ghosts)\n"
     "  --no-ghosts    leave out the older measurements\n"
     "  --no-fills     draw the filters as lines only, without the shaded area\n"
     "  --scale S      pixels per point, 1 to 4 (default 1; 2 for high-density screens)\n"
     "  --channel N    channel of multichannel recordings, from 1 (default 1)\n"
     "\n"
     "A recording whose analysis fails is left out with a warning. Exit status: 0\n"
     "picture written, 3 a measurement failed (the picture shows the others), 2 bad\n"
     "arguments or input files, 1 the reference signals are missing.\n"
     "Example: roomfit-cli plot -o room.png --filters Left=old.wav,new.wav right.wav\n"
     "Environment: ROOMFIT_RESOURCES (the folder of tsi48.wav and 050_40Hz.wav).\n",
     Run});

} // namespace
} // namespace roomfit::cli
