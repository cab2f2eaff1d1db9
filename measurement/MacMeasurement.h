#pragma once

// Stand-in for the measurement object until it lands: only what the device
// model and the recorder use (creation for a channel, the status queries
// behind MacChannel::currentMeasurement, and the hand-over of a recording).

#include <span>

class MacChannel;

class MacMeasurement {
public:
    explicit MacMeasurement(MacChannel* channel) : mChannel(channel) {}

    MacChannel* channel() const { return mChannel; }
    bool isMeasurementComplete() const { return mComplete; }
    bool isCancelled() const { return mCancelled; }
    bool isCalculating() const { return mCalculating; }

    void calculateFilterForRecording(std::span<float> recording) { (void)recording; }

private:
    MacChannel* mChannel;
    bool mComplete = false;
    bool mCancelled = false;
    bool mCalculating = false;
};
