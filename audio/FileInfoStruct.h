#pragma once

#include <cstdint>
#include <string>

// The description of the file a player has open, as the player tab shows it.
struct FileInfoStruct {
    std::string mPath;
    std::string mFileFormat;                // "AAC", "PCM", "MP3" or "-"
    double mSampleRate = 0.0;               // the file's own rate, Hz
    bool mStereo = false;                   // exactly two channels
    uint32_t mNumChannels = 0;              // the file's channel count
    int64_t mLengthInPackets = 0;           // audio packets
    uint32_t mBitRate = 0;                  // bit rate / sample rate, truncated
    uint32_t mDurationMinutes = 0;          // whole minutes of the duration
    double mDurationSeconds = 0.0;          // the rest of the duration
    double mOverallDurationInSeconds = 0.0; // estimated duration
    double mPacketsPerSecond = 0.0;         // mLengthInPackets / mOverallDurationInSeconds
    bool mFileIsOpenForReading = false;     // the player has the file open
};
