#pragma once

// What the user-file player tells the Engine, always on the main thread.
class PlayerObserver {
public:
    virtual ~PlayerObserver() = default;

    virtual void playingUserFileStarted() = 0;
    virtual void playingUserFileEnded() = 0;
};
