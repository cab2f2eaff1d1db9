#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVFormatContext;
struct AVCodecContext;
struct AVPacket;
struct AVFrame;
struct SwrContext;

// Decodes any audio file FFmpeg reads into the player's decode format:
// 48000 Hz, two interleaved 32-bit float channels. A mono file arrives in
// channel 0 only (channel 1 silent); more than two channels are mixed down to
// stereo. Packets are read on demand; the packet index is the file position.
//
// Not thread-safe: one thread at a time (the player serializes its refills).
class AudioFileDecoder {
public:
    static constexpr int kDecodeSampleRate = 48000;
    static constexpr int kDecodeChannels = 2;
    // The highest rate a file may declare. Audio files stop at 768 kHz; a
    // header claiming gigahertz would make the converter take seconds and
    // gigabytes for a few hundred bytes of file.
    static constexpr double kMaxFileSampleRate = 768000.0;

    AudioFileDecoder();
    ~AudioFileDecoder();
    AudioFileDecoder(const AudioFileDecoder&) = delete;
    AudioFileDecoder& operator=(const AudioFileDecoder&) = delete;

    // Opens the file and reads its format; false with a reason in error().
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return mFormat != nullptr; }
    const std::string& error() const { return mError; }

    // The file's own format, valid while open.
    double sampleRate() const { return mSampleRate; }
    uint32_t channels() const { return mChannels; }
    std::string formatText() const; // "AAC", "PCM", "MP3" or "-"
    int64_t packetCount() const;    // from the container, estimated where it has none
    double durationSeconds() const; // from the container, estimated where it has none
    uint32_t bitRate() const;       // bits per second
    bool hasVariablePacketSizes() const;

    // Prepares decoding from packet startPacket (0 = the beginning); with loop
    // the file continues from packet 0 at its end, without a gap.
    bool start(int64_t startPacket, bool loop);
    // Renders exactly frames frames into destination (2 * frames floats).
    // Returns how many of them are audio; the rest are silence after the end.
    size_t render(float* destination, size_t frames);
    // Moves the read position to the packet at this fraction (0..1) of the file.
    bool seekToFraction(double fraction);

    int64_t currentPacket() const { return mCurrentPacket; } // next packet to read
    bool reachedEnd() const { return mEnded; }               // no more audio (never when looping)

private:
    bool openCodec();
    bool seekStream(int64_t packet);   // moves the demuxer and codec only
    bool seekToPacket(int64_t packet); // also drops converted, unrendered audio
    bool decodeMore();                 // appends converted frames to mPending; false at the end
    bool receiveFrames();
    bool convert(const AVFrame* frame);
    bool drainConverter();
    double packetDurationSeconds() const;

    AVFormatContext* mFormat = nullptr;
    AVCodecContext* mCodec = nullptr;
    SwrContext* mResampler = nullptr;
    AVPacket* mPacket = nullptr;
    AVFrame* mFrame = nullptr;
    int mStreamIndex = -1;
    int mCodecId = 0;
    double mSampleRate = 0;
    uint32_t mChannels = 0;
    int64_t mFirstPacketDuration = 0; // in stream time base; 0 = unknown

    std::vector<float> mPending; // converted interleaved stereo frames not yet rendered
    size_t mPendingStart = 0;    // first unrendered float in mPending
    std::vector<float> mConvertScratch;
    int64_t mCurrentPacket = 0;
    bool mLoop = false;
    bool mDecoderDrained = false;   // the codec has given out its last frame
    bool mAudioSinceRewind = false; // audio came out since the last seek or loop
    bool mEnded = false;
    std::string mError;
};
