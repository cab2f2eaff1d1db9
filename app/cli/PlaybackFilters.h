#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace roomfit::cli {

// A playback filter read from a file as taps of the filter scale (4194304 is
// unity): a ".fir" file or a 24-bit mono WAV (as the filter loader reads
// them), or a mono 32-bit float WAV with unity 1.0 (as "analyze --fir48"
// writes it). Playback decodes to 48000 Hz, so the filter must be for
// 48000 Hz. Throws CliError with the reason.
std::vector<double> LoadPlaybackFilter(const std::string& path);

// Pads both filters with zeros to one length of at least the player's block,
// as the calculation context needs.
void MatchFilterLengths(std::vector<double>& left, std::vector<double>& right);

// The largest gain of a filter over all frequencies, in dB, unity being the
// tap value of gain 1.0. The spectrum is sampled at least 8 times as finely
// as the filter's own bins, to catch the peaks between them.
double LargestGainDb(std::span<const double> taps, double unity);

} // namespace roomfit::cli
