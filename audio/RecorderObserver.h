#pragma once

class MacChannel;

// What the recorder tells the Engine, always on the main thread.
class RecorderObserver {
public:
    virtual ~RecorderObserver() = default;

    virtual void testingInputStarted() = 0;
    virtual void recordingStarted() = 0;
    virtual void testingInputEnded() = 0;
    virtual void recordingEnded(MacChannel* outputChannel) = 0;
    // A new meter value is ready (Recorder::inputMeter); several blocks may share one message.
    virtual void updateTestingMeter() = 0;
    virtual void updateRecordingMeter() = 0;
};
