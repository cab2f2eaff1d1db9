#pragma once

#include <string>
#include <vector>

namespace roomfit::cli {

// One output channel of the correction sink: its position ("FL", "FR") and
// its filter files, one per rate, as absolute paths.
struct ConvolverChannel {
    std::string position;
    std::vector<std::string> files;
};

// A PipeWire drop-in (pipewire.conf.d) that adds a sink whose channels run
// through builtin convolvers; PipeWire loads, of each channel's files, the
// one whose rate is nearest the graph rate. gain scales every filter.
// Throws CliError (bad input) for a path PipeWire cannot take: longer than
// 255 bytes or holding control characters.
std::string MakePipeWireConfig(const std::vector<ConvolverChannel>& channels, double gain);

// text as a string of PipeWire's configuration syntax, quoted and escaped.
std::string PipeWireString(const std::string& text);

} // namespace roomfit::cli
