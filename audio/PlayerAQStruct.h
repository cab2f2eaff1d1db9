#pragma once

#include "audio/AudioFileDecoder.h"
#include "audio/AudioFileFormat.h"
#include "audio/FileInfoStruct.h"

#include <atomic>
#include <cstdint>

class Player;

// The decoder state of a player. FFmpeg stands in for the file and the
// decoding queue together: it demuxes packets on demand (the demuxer decides
// their size) and decodes them straight to the decode format, so there are
// no packet buffers, packet descriptions or read sizes to keep here.
struct PlayerAQStruct {
    AudioFileDecoder mAudioFile;            // the open file and its decoder; refill thread while playing
    AudioStreamDescription mDataFormat;     // rate, format id and channels of the file (the rest unknown)
    std::atomic<int64_t> mCurrentPacket{0}; // next packet to read; kept by the refill for any thread
    std::atomic<bool> mDone{true};          // no playback prepared (after construction and teardown)
    uint64_t mCounter = 0;                  // reset with the file information; not used otherwise
    FileInfoStruct mFileInfo;               // main thread
    bool mShouldLoop = false;               // the player's mShouldLoop when the decoder was prepared
    Player* mPlayer = nullptr;              // back reference
};
