#pragma once

// Why a user file stopped before its end, or never started.
enum class PlaybackFailure {
    FileUnreadable, // cannot be opened: gone, unreadable, or not a media file
    NotDecodable,   // opened, but no audio could be decoded from it
    OutputFailed,   // the output device could not be started
    OutputLost,     // the output device went away while playing
};

// What the user-file player tells the Engine, always on the main thread.
class PlayerObserver {
public:
    virtual ~PlayerObserver() = default;

    virtual void playingUserFileStarted() = 0;
    virtual void playingUserFileEnded() = 0;
    // At most once per playback, before its end is reported.
    virtual void playingUserFileFailed(PlaybackFailure) {}
};
