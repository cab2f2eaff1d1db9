#pragma once

#include <cstdint>

// The records an audio file reports about its data: the stream description
// (40 bytes, fields as the platform's audio file API has them) and the
// channel layout.

constexpr uint32_t kAudioFormatLinearPCM = 0x6C70636D;  // 'lpcm'
constexpr uint32_t kAudioFormatMPEG4AAC = 0x61616320;   // 'aac '
constexpr uint32_t kAudioFormatMPEGLayer3 = 0x2E6D7033; // '.mp3'

constexpr uint32_t kAudioFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kAudioFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kAudioFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kAudioFormatFlagIsPacked = 1u << 3;

struct AudioStreamDescription {
    double mSampleRate = 0.0;       // frames per second
    uint32_t mFormatID = 0;         // kAudioFormatLinearPCM for PCM files
    uint32_t mFormatFlags = 0;      // kAudioFormatFlag... bits
    uint32_t mBytesPerPacket = 0;   // bytes of one packet (one frame for PCM)
    uint32_t mFramesPerPacket = 0;  // 1 for PCM
    uint32_t mBytesPerFrame = 0;    // bytes of one frame, all channels
    uint32_t mChannelsPerFrame = 0; // interleaved channels
    uint32_t mBitsPerChannel = 0;   // bits of one sample container
    uint32_t mReserved = 0;
};
static_assert(sizeof(AudioStreamDescription) == 40, "the stream description is 40 bytes");

constexpr uint32_t kAudioChannelLayoutTag_UseChannelBitmap = 1u << 16;

struct AudioChannelLayout {
    uint32_t mChannelLayoutTag = 0;          // kAudioChannelLayoutTag_UseChannelBitmap when a bitmap is given
    uint32_t mChannelBitmap = 0;             // speaker positions, the WAV channel mask
    uint32_t mNumberChannelDescriptions = 0; // always 0 here
};
