/*
 * Builds the text of a PipeWire filter-chain drop-in as one string. It holds one builtin convolver
 * node per channel, input and output port lists in channel order, and capture and playback props
 * that share the channel count and positions. Each file name passes through PipeWireString, which
 * limits its length and escapes quotes and backslashes, so a bad path throws CliError before any
 * text is returned.
 */
#include "app/cli/PipeWireConfig.h"

#include "app/cli/CliCommand.h"

#include <cmath>
#include <cstdio>

namespace roomfit::cli {
namespace {

// The convolver reads each file name into 256 bytes with its terminator.
constexpr size_t kLongestPath = 255;

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string NodeName(const ConvolverChannel& channel) {
    // The node name is also used to build port names in PortList, so the two must stay in step.
    return "convolver_" + channel.position;
}

// The same gain goes into every node, so all channels are scaled alike.
std::string ConvolverNode(const ConvolverChannel& channel, double gain) {
    std::string node = "                    {\n"
                       "                        type   = builtin\n"
                       "                        label  = convolver\n"
                       "                        name   = " +
                       NodeName(channel) +
                       "\n"
                       "                        config = {\n"
                       "                            gain     = " +
                       Number(gain, "%.6f") +
                       "\n"
                       "                            filename = [\n";
    for (const std::string& file : channel.files)
        node += "                                " + PipeWireString(file) + "\n";
    return node + "                            ]\n"
                  "                        }\n"
                  "                    }\n";
}

// For FL and FR with port "In" this gives [ "convolver_FL:In" "convolver_FR:In" ].
std::string PortList(const std::vector<ConvolverChannel>& channels, const char* port) {
    std::string list;
    for (const ConvolverChannel& channel : channels)
        list += " \"" + NodeName(channel) + ":" + port + "\"";
    return "[" + list + " ]";
}

// Positions are written unquoted, for example [ FL FR ].
std::string Positions(const std::vector<ConvolverChannel>& channels) {
    std::string list;
    for (const ConvolverChannel& channel : channels)
        list += " " + channel.position;
    return "[" + list + " ]";
}

} // namespace

std::string PipeWireString(const std::string& text) {
    // A 255-byte path is accepted; 256 bytes throws, since the terminator needs the last byte.
    if (text.size() > kLongestPath)
        throw CliError(text + " is longer than the " + std::to_string(kLongestPath) +
                       " bytes PipeWire's convolver takes for a file name");
    std::string quoted = "\"";
    for (const char c : text) {
        // Bytes below 0x20 and DEL are refused rather than escaped. Bytes from 0x80 up, as in
        // UTF-8 names, pass through unchanged.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            throw CliError("a file name with control characters cannot go into a PipeWire configuration");
        // Only the quote and the backslash are escaped: a"b becomes "a\"b".
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return quoted + "\"";
}

std::string MakePipeWireConfig(const std::vector<ConvolverChannel>& channels, double gain) {
    std::string nodes;
    for (const ConvolverChannel& channel : channels)
        nodes += ConvolverNode(channel, gain);
    const std::string count = std::to_string(channels.size());
    // The comment states the gain in dB: a gain of 0.5 prints as -6.0 dB.
    return "# Room correction by Roomfit: a sink named \"Roomfit room correction\" whose\n"
           "# channels play through the measured correction filters. For each channel\n"
           "# PipeWire loads the filter whose rate is nearest the graph rate.\n"
           "# gain " +
           Number(20.0 * std::log10(gain), "%.1f") +
           " dB leaves room for the largest boost of the filters.\n"
           "context.modules = [\n"
           "    {   name = libpipewire-module-filter-chain\n"
           "        args = {\n"
           "            node.description = \"Roomfit room correction\"\n"
           "            media.name       = \"Roomfit room correction\"\n"
           "            filter.graph = {\n"
           "                nodes = [\n" +
           nodes +
           "                ]\n"
           "                inputs  = " +
           PortList(channels, "In") +
           "\n"
           "                outputs = " +
           PortList(channels, "Out") +
           "\n"
           "            }\n"
           "            capture.props = {\n"
           "                node.name      = \"effect_input.roomfit\"\n"
           "                media.class    = Audio/Sink\n"
           "                audio.channels = " +
           count +
           "\n"
           "                audio.position = " +
           Positions(channels) +
           "\n"
           "            }\n"
           "            playback.props = {\n"
           "                node.name      = \"effect_output.roomfit\"\n"
           "                node.passive   = true\n"
           "                audio.channels = " +
           count +
           "\n"
           "                audio.position = " +
           Positions(channels) +
           "\n"
           "            }\n"
           "        }\n"
           "    }\n"
           "]\n";
}

} // namespace roomfit::cli
