#pragma once

#include "audio/AudioFileFormat.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// Reads the whole audio data of one PCM WAV file (canonical or extensible
// header) into memory as raw bytes, with its data format. Made for the mono
// reference signals: lengthInBytes counts one channel, and rawData starts 6
// bytes (two 24-bit samples) into the audio data.
class MacAudioFile {
public:
    // Results of open().
    static constexpr int32_t kOpenOk = 0;
    static constexpr int32_t kOpenNoPath = -1;      // the path is empty
    static constexpr int32_t kOpenBadLocation = -2; // the path cannot name a file
    static constexpr int32_t kOpenCannotOpen = -3;  // not readable, or not a WAV file
    static constexpr int32_t kOpenNoFormat = -4;    // no PCM data format
    static constexpr int32_t kOpenNoLayout = -5;    // the channel layout cannot be read
    static constexpr int32_t kOpenNoCookie = -6;    // the magic cookie cannot be read

    MacAudioFile();                                 // init
    explicit MacAudioFile(const std::string& path); // initWithPath:
    ~MacAudioFile();
    MacAudioFile(const MacAudioFile&) = delete;
    MacAudioFile& operator=(const MacAudioFile&) = delete;

    // Opens the file and reads its format, channel layout and magic cookie;
    // kOpenOk or the code of the first failing step. The file stays open when
    // the format or a later step fails, until close() or destruction.
    int32_t open();
    int32_t close(); // always 0

    const AudioStreamDescription* format() const { return &mFormat; }
    // (bits per channel / 8) * packets: the data size of a mono file, 0 when not open.
    uint32_t lengthInBytes() const;
    // Reads lengthInBytes() bytes of audio data into the reader's block; 0 or an
    // errno code, logged. After a failure the block holds zeros.
    int32_t read();
    // read(), then a copy of the audio data without its first 6 bytes.
    std::vector<uint8_t> rawData();

private:
    struct FileCloser {
        void operator()(FILE* file) const { std::fclose(file); }
    };
    // The open file and where its audio data lies.
    struct AudioFileHandle {
        std::unique_ptr<FILE, FileCloser> file;
        uint64_t dataOffset = 0;  // first byte of the audio data
        uint64_t packetCount = 0; // whole packets (frames) present in the file
    };

    int32_t readFormat(uint32_t riffSize); // format and channel layout from the "fmt " chunk

    std::string mPath;                 // path of the file, the reader's own copy
    bool mIsOpen = false;              // mAudioFile is open
    AudioFileHandle mAudioFile;        // the open file
    AudioStreamDescription mFormat;    // the file's data format
    AudioChannelLayout mChannelLayout; // read for files of more than one channel
    std::vector<uint8_t> mCookie;      // magic cookie; PCM WAV files have none
    std::vector<uint8_t> mRawData;     // audio data of the last read()
};
