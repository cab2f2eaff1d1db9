#pragma once

#include <cstdint>
#include <string>

class MacDevice;
struct FileInfoStruct;

// The player operations the Engine drives: the user-file player (type 2)
// and the test-signal player (type 1).
class EnginePlayer {
public:
    static constexpr int kTypeTestSignal = 1;
    static constexpr int kTypeUserFile = 2;

    virtual ~EnginePlayer() = default;

    virtual void setDevice(MacDevice* device) = 0; // also routes to {0, 1}
    virtual void setType(int type) = 0;
    virtual void setFilePath(const std::string& path) = 0;
    virtual std::string filePath() const = 0;
    virtual void play() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual void rememberFilePosition() = 0;
    virtual void seekToPosition(double position) = 0; // fraction of the file, 0 to 1

    virtual void setMatrix(const int32_t* matrix) = 0; // two output channel indices, negative for none
    virtual int32_t leftChannelID() const = 0;
    virtual int32_t rightChannelID() const = 0;
    virtual void setMasterVolume(float volume) = 0;
    virtual void setBalance(float balance) = 0; // -1 left only, 0 both at unity, +1 right only
    virtual void setFilters(const double* const* filters, const uint32_t* filterLengths,
                            const uint32_t* sampleRates, uint32_t filterCount) = 0;

    // The output's peak level, 0 (-50 dBFS or less) to 1 (full scale); 0 while stopped.
    virtual float outputMeter() const = 0;
    // Interruptions of the sound since the last play (kept after the stop).
    virtual uint64_t dropouts() const = 0;

    // The decoder's next packet, and the open file's description.
    virtual uint64_t currentPacket() const = 0;
    virtual const FileInfoStruct* fileInfo() const = 0;
};
