#pragma once

#include "measurement/RawAudioFileStruct.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The fixed signals measurement and playback rely on: the inverse sweep and
// the time window of the analysis, the test sweep (all loaded from the resource
// folder on every request), and a flat filter for each playback rate.
class FilterManager {
public:
    static constexpr size_t kFlatFilterLength = 4096;
    static constexpr double kFlatFilterTap = 4214753.0; // unity (kFilterScaleUnity) + 0.042 dB

    FilterManager() = default;

    int32_t setupAfterLaunch(); // loadFlatFilters(); the Engine reports a non-zero result
    int32_t loadFlatFilters();  // always 0

    // kFlatFilterLength taps in the filter scale; null before loadFlatFilters().
    const double* get44FlatFilter() const;
    const double* get48FlatFilter() const;

    // Each call loads its file anew and hands out a fresh record; the record is
    // empty when the file cannot be read or is not 24-bit mono PCM.
    static RawAudioFileStruct tsi();        // "tsi48.wav", the inverse sweep
    static RawAudioFileStruct timeWindow(); // "050_40Hz.wav", the analysis window
    static RawAudioFileStruct testSignal(); // "ts.wav", the test sweep

    // Loads a file of the resource folder: its samples from the third on, then
    // two zeros, as many values as the file has samples.
    static void getRawBytesFromAudioFile(const std::string& fileName, RawAudioFileStruct* dataStruct);

private:
    // Left empty: the signals are loaded anew on every request.
    RawAudioFileStruct mTSI;
    RawAudioFileStruct mTimeWindow;
    RawAudioFileStruct mTestSignal;
    std::vector<double> m44FlatFilter; // kFlatFilterLength taps once loaded
    std::vector<double> m48FlatFilter; // kFlatFilterLength taps once loaded
};
