// Playback of user files through the correction filters.
#include "audio/FileInfoStruct.h"
#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "control/MacMeasurement.h"
#include "engine/Engine.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

// Both filter slots are declared at this rate, matching the 48 kHz filters that filterPlayback
// hands over.
constexpr uint32_t kPlaybackRate = 48000;

// Clamps to the uint32_t range: zero, negative and NaN give 0, anything at or above the maximum
// gives the maximum, and the rest truncates, so 5.7 gives 5.
uint32_t ToUnsigned32(double value) {
    if (!(value > 0.0))
        return 0;
    if (value >= double(std::numeric_limits<uint32_t>::max()))
        return std::numeric_limits<uint32_t>::max();
    return uint32_t(value);
}

} // namespace

// While playing, the new file cannot start at once: the player is stopped and the flag makes
// playingUserFileEnded start it again; when idle, the new file plays right away.
void Engine::setUserFilePath(const std::string& path) {
    mUserFilePlayer->setFilePath(path);
    if (mUserFilePlayer->isPlaying()) {
        mRestartPlayingUserFileAfterPlayingStopped = true;
        mUserFilePlayer->stop();
    } else {
        mUserFilePlayer->play();
    }
}

std::string Engine::userFilePath() const {
    return mUserFilePlayer->filePath();
}

bool Engine::isUserFilePathSet() const {
    return !mUserFilePlayer->filePath().empty();
}

void Engine::playUserSound() {
    if (!mUserFilePlayer->isPlaying())
        mUserFilePlayer->play();
}

void Engine::stopUserSound() {
    mUserFilePlayer->stop();
}

bool Engine::isPlayingUserSound() const {
    return mUserFilePlayer->isPlaying();
}

// Each side looks up the output channel its routing points to; it gets that channel's 48 kHz
// correction filter only if the measurement is complete and filtering is on. A negative or
// out-of-range index, no device or an unfinished measurement gives the flat filter.
void Engine::filterPlayback(bool filter) {
    mShouldFilterContent = filter;
    std::array<const double*, 2> filters{};
    std::array<uint32_t, 2> lengths{};
    const std::array<uint32_t, 2> rates = {kPlaybackRate, kPlaybackRate};
    const std::array<int32_t, 2> routing = {mUserFilePlayer->leftChannelID(),
                                            mUserFilePlayer->rightChannelID()};
    for (size_t side = 0; side < 2; ++side) {
        const MacMeasurement* measurement = nullptr;
        const int32_t index = routing[side];
        if (rOutputDevice && index >= 0 && size_t(index) < rOutputDevice->channels().size())
            measurement = rOutputDevice->channels()[size_t(index)]->currentMeasurement();
        if (measurement && measurement->isMeasurementComplete() && mShouldFilterContent) {
            filters[side] = measurement->getMPF48();
            lengths[side] = measurement->getMPF48Length();
        } else {
            filters[side] = mFilterManager->get48FlatFilter();
            lengths[side] = uint32_t(FilterManager::kFlatFilterLength);
        }
    }
    mUserFilePlayer->setFilters(filters.data(), lengths.data(), rates.data(), 2);
}

// The routing decides which channel's filter each side gets, so the filters are chosen again for
// the new matrix.
void Engine::setUserFilePlayerMatrix(const int32_t* matrix) {
    mUserFilePlayer->setMatrix(matrix);
    filterPlayback(mShouldFilterContent);
}

// Kept in mOutputvolume and given to both players, so the test signal and the user file share one
// level.
void Engine::setOutputVolume(float volume) {
    mOutputvolume = volume;
    mSweepPlayer->setMasterVolume(volume);
    mUserFilePlayer->setMasterVolume(volume);
}

void Engine::setUserFileBalance(float balance) {
    mUserFileBalance = balance;
    mUserFilePlayer->setBalance(balance);
}

float Engine::userSoundOutputMeter() const {
    return mUserFilePlayer->outputMeter();
}

void Engine::seekUserFileToPosition(double position) {
    mUserFilePlayer->seekToPosition(position);
}

const FileInfoStruct* Engine::userFileInfo() const {
    return mUserFilePlayer->fileInfo();
}

// Seconds played divided by the length: packet 480000 at 48000 packets per second is 10 s, which
// over a 40 s file gives 0.25.
double Engine::relativeUserSoundPosition() const {
    if (!mUserFilePlayer->isPlaying())
        return 0.0;
    const FileInfoStruct* info = mUserFilePlayer->fileInfo();
    if (!(info->mPacketsPerSecond > 0.0 && info->mOverallDurationInSeconds > 0.0))
        return 0.0; // a file of unknown length has no position to show
    return double(mUserFilePlayer->currentPacket()) / info->mPacketsPerSecond /
           info->mOverallDurationInSeconds;
}

std::string Engine::currentUserFilePositionTimeAsString() const {
    const double packetsPerSecond = mUserFilePlayer->fileInfo()->mPacketsPerSecond;
    if (!mUserFilePlayer->isPlaying() || !(packetsPerSecond > 0.0))
        return "0:00";
    return humanReadableStringForTimeInSeconds(double(mUserFilePlayer->currentPacket()) / packetsPerSecond);
}

// Example: 125.7 s gives 2 minutes and a rest of 5, shown as "2:05"; a negative time clamps to
// "0:00".
std::string Engine::humanReadableStringForTimeInSeconds(double seconds) {
    const uint32_t minutes = ToUnsigned32(std::floor(seconds / 60.0));
    const uint32_t rest = ToUnsigned32(seconds - 60.0 * double(minutes));
    return std::to_string(minutes) + ":" + (rest <= 9 ? "0" : "") + std::to_string(rest);
}

void Engine::playingUserFileStarted() {
    rMainWindowController->updateAfterPlayingUserFileStarted();
}

void Engine::playingUserFileFailed(PlaybackFailure failure) {
    rMainWindowController->updateAfterPlayingUserFileFailed(failure);
}

// The window is told of the stop before a restart asked for by setUserFilePath begins; the flag is
// cleared first, so the restart happens only once.
void Engine::playingUserFileEnded() {
    rMainWindowController->updateAfterPlayingUserFileStopped();
    if (mRestartPlayingUserFileAfterPlayingStopped) {
        mRestartPlayingUserFileAfterPlayingStopped = false;
        mUserFilePlayer->play();
    }
}
