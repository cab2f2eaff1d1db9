#pragma once

// Stand-in for the measurement object until it lands: only what the device
// model and the recorder use (creation for a channel, the status queries
// behind MacChannel::currentMeasurement, and the hand-over of a recording).

#include <cstdint>
#include <span>

class CMeasurement;
class MacChannel;

class MacMeasurement {
public:
    explicit MacMeasurement(MacChannel* channel) : mChannel(channel) {}

    MacChannel* channel() const { return mChannel; }
    bool isMeasurementComplete() const { return mComplete; }
    bool isCancelled() const { return mCancelled; }
    bool isCalculating() const { return mCalculating; }

    void calculateFilterForRecording(std::span<float> recording) { (void)recording; }
    void cancel() {
        mCancelled = true;
        mComplete = false;
    }
    void setRemoved(bool remove) { (void)remove; }
    int32_t measurementError() const { return 0; }
    const double* getMPF48() const { return nullptr; }
    uint32_t getMPF48Length() const { return 0; }
    CMeasurement* cMeasurement() const { return nullptr; }

private:
    MacChannel* mChannel;
    bool mComplete = false;
    bool mCancelled = false;
    bool mCalculating = false;
};
