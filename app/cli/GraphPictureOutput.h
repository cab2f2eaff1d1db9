#pragma once

#include <string>
#include <vector>

class MacChannel;
class MacMeasurement;

namespace roomfit::cli {

// What the picture shows, as the graph's toggles in the application.
struct GraphPictureSettings {
    bool responses = true;
    bool ghosts = true;
    bool filters = false;
    bool fills = true;
    double scale = 1.0; // device pixel ratio: 2 for a picture twice as large and as sharp
};

// One channel of a picture made of recordings: its measurements, oldest first.
struct PictureChannel {
    std::string name;
    std::vector<MacMeasurement*> measurements;
};

// "2026-12-13 08:30 · DEVICE · Left, Right": the title line of a picture.
std::string GraphPictureTitle(const std::string& device, const std::vector<std::string>& channelNames);

// The application's response graph of the channels (those visible and
// measured, as in the measurement tab), each in the next colour of the
// channel colour pool, written as a PNG file under the title. Needs a
// CliEventLoop that draws. Throws CliError (bad input) when the file cannot
// be written.
void WriteGraphPicture(const std::string& path, const std::vector<MacChannel*>& channels,
                       const std::string& title, const GraphPictureSettings& settings);
void WriteGraphPicture(const std::string& path, const std::vector<PictureChannel>& channels,
                       const std::string& title, const GraphPictureSettings& settings);

} // namespace roomfit::cli
