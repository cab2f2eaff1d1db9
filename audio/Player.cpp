/*
 * Plays a file through a PlayerOutputGraph with work on three sides. The main thread starts, seeks
 * and tears down. A refill worker decodes, optionally filters, and writes blocks into two
 * alternating overhead buffers; priming does the same on the caller's thread. The output callback
 * copies frames out of those buffers. mBufferFilled hands each buffer across: it is released after
 * filling and acquired before playing, and a used-up buffer triggers a refill request. Once
 * decoding ends, mEndSampleTime bounds playback; the output then drains briefly and calls stop,
 * which only sets flags and wakes the main thread, where playingEnded tears down.
 */
#include "audio/Player.h"

#include "control/SystemLog.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The file's data format as far as the demuxer knows it.
AudioStreamDescription StreamDescriptionOf(const AudioFileDecoder& file) {
    AudioStreamDescription format;
    format.mSampleRate = file.sampleRate();
    format.mChannelsPerFrame = file.channels();
    const std::string text = file.formatText();
    // Any other format text keeps the default-constructed mFormatID, which fileFormatAsString
    // shows as "-".
    if (text == "PCM")
        format.mFormatID = kAudioFormatLinearPCM;
    else if (text == "AAC")
        format.mFormatID = kAudioFormatMPEG4AAC;
    else if (text == "MP3")
        format.mFormatID = kAudioFormatMPEGLayer3;
    return format;
}

uint32_t SaturatingUInt32(double value) {
    // The negated comparison also catches NaN. Values at or above the 32-bit maximum saturate
    // instead of making the conversion undefined.
    if (!(value > 0.0))
        return 0;
    return value >= 4294967295.0 ? 4294967295u : uint32_t(value);
}

} // namespace

void OutputGraphCallback(void* context, float* const* channels, uint32_t channelCount, uint32_t frameCount) {
    // Runs on the output thread for every output cycle.
    static_cast<Player*>(context)->renderOutput(channels, channelCount, frameCount);
}

void OutputGraphFailedCallback(void* context) {
    auto* player = static_cast<Player*>(context);
    // The flag makes handleWakeup report OutputLost before the teardown that stop schedules.
    player->mStreamFailed.store(true, std::memory_order_relaxed);
    player->stop();
}

// The offline block holds one interleaved stereo block, and the calculation context is sized to
// match: one block, two channels.
Player::Player(PlayerObserver* engine, FilterManager*)
    : rEngine(engine), mOfflineAQBuffer(kBlockFrames * 2, 0.0f),
      mCalculationContext(std::make_unique<CCalculationContext>(int(kBlockFrames), 2, 0, 0)),
      mWakeup([this] { handleWakeup(); }), mRefill([this] { fillOverheadBuffer(); }) {
    for (auto& scratch : mUnfiltered)
        scratch.assign(kBlockFrames, 0.0f);
    for (auto& scratch : mFiltered)
        scratch.assign(kBlockFrames, 0.0f);
    for (auto& buffer : mOverheadBuffers)
        buffer.assign(kOverheadBufferFrames * 2, 0.0f);
    // Gives the queue a back pointer to its player.
    mInputQueue.mPlayer = this;
}

Player::~Player() {
    // No callback and no refill request after this; then the worker finishes what it has.
    if (mOutputGraph)
        mOutputGraph->stop();
    // Blocks until the worker's current fill is done, so no fill touches members during
    // destruction.
    mRefill.waitUntilIdle();
}

void Player::setPlayerType(int32_t type) {
    mPlayerType = type;
    // Looping only takes effect at the next start, when prepareInputQueue copies the flag.
    if (type == kTestSignalPlayer)
        mShouldLoop = true;
}

void Player::setDevice(MacDevice* device) {
    rDevice = device;
    // The matrix is restored to {0, 1} but not pushed to the mixer; setupOutputGraph does that at
    // the next start.
    mMatrix = {0, 1};
}

void Player::setMatrix(const int32_t* matrix) {
    // Exactly two entries are read from matrix.
    mMatrix = {matrix[0], matrix[1]};
    updateMixerVolumes();
}

void Player::setMasterVolume(float volume) {
    mMasterVolume = volume;
    updateMixerVolumes();
}

void Player::setBalance(float balance) {
    // Example: 1.5 becomes 1, and NaN or infinity become 0, centre.
    mBalance = std::isfinite(balance) ? std::clamp(balance, -1.0f, 1.0f) : 0.0f;
    updateMixerVolumes();
}

void Player::setFilePath(const std::string& path) {
    mFilePath = path;
    // Clears the filter state under the calculation mutex, then reads the new file's info through
    // a decoder of its own.
    resetCalculationContext();
    updateFileInfo();
}

void Player::setFilters(const double* const* filters, const uint32_t* filterLengths,
                        const uint32_t* sampleRates, int filterCount) {
    try {
        if (!mCalculationContext->SetFilters(filters, filterLengths, sampleRates, filterCount)) {
            SystemLog("Filters could not be set.");
            return;
        }
        // The tail is the longest length among non-null filters; for lengths 4096 and 8192 it is
        // 8192. If SetFilters fails or throws, the previous tail length stays.
        uint32_t longest = 0;
        for (int i = 0; i < filterCount; ++i)
            if (filters[i])
                longest = std::max(longest, filterLengths[i]);
        mFilterTailFrames.store(int(longest), std::memory_order_relaxed);
    } catch (...) {
        // The context keeps its previous filters.
    }
}

void Player::resetCalculationContext() {
    std::lock_guard<std::mutex> lock(mCalculationMutex);
    mCalculationContext->Clear();
}

void Player::rememberFilePosition() {
    if (!isPlaying())
        return;
    // Consumed once, by the next prepareInputQueue.
    mFilePositionToRemember = mInputQueue.mCurrentPacket.load(std::memory_order_relaxed);
    mShouldRememberFilePosition = true;
}

uint64_t Player::dropouts() const {
    // Sums three counts: underruns of this playback, dropouts of streams already torn down or
    // restarted, and the live stream's own count.
    const uint64_t stream = mEarlierStreamDropouts + (mOutputGraph ? mOutputGraph->dropouts() : 0);
    return mUnderruns.load(std::memory_order_relaxed) + stream;
}

uint64_t Player::currentPacket() const {
    // After playingEnded marks the queue done, the position reads 0.
    if (mInputQueue.mDone.load(std::memory_order_relaxed))
        return 0;
    return uint64_t(std::max<int64_t>(mInputQueue.mCurrentPacket.load(std::memory_order_relaxed), 0));
}

// ---- Start ----

void Player::play() {
    // A stop whose teardown has not run yet is finished first; the end report
    // may already have started the next playback.
    if (mTeardownPending.exchange(false, std::memory_order_acquire)) {
        // The start counter shows whether playingEnded's end report led the Engine to start
        // playback itself; in that case starting again here would start twice.
        const uint64_t starts = mStarts;
        playingEnded();
        if (mStarts != starts)
            return;
    }
    if (mOutputGraph)
        return; // already playing
    // A fresh play clears the mark left by a lost output device.
    mOutputLost = false;
    startPlayback();
}

void Player::startPlayback() {
    // Each start resets the guard, so every start can report at most one failure.
    ++mStarts;
    mFailureReported = false;
    // Playing is set before preparation, so every failure path below goes through stop and the
    // usual teardown.
    mIsPlaying.store(true, std::memory_order_release);
    if (prepareInputQueue() != 0) {
        // A file that never opened is unreadable; one that opened but could not start decoding is
        // not decodable.
        reportFailure(mInputQueue.mAudioFile.isOpen() ? PlaybackFailure::NotDecodable
                                                      : PlaybackFailure::FileUnreadable);
        stop();
        return;
    }
    primeOverheadBuffers();
    // If priming both buffers produced no decoded frame, the file is empty or cannot be decoded.
    if (mDecodedAudioFrames == 0) {
        SystemLog("Player - couldn't decode file %s", mFilePath.c_str());
        reportFailure(PlaybackFailure::NotDecodable);
        stop();
        return;
    }
    setupOutputGraph();
    if (!startOutput()) {
        SystemLog("Player - couldn't start graph");
        reportFailure(PlaybackFailure::OutputFailed);
        stop();
        return;
    }
    if (mPlayerType == kUserFilePlayer && rEngine)
        rEngine->playingUserFileStarted();
}

int Player::prepareInputQueue() {
    AudioFileDecoder& file = mInputQueue.mAudioFile;
    // An already open file is reused, because playingEnded closes the file after each playback.
    if (!file.isOpen() && !file.open(mFilePath)) {
        mInputQueue.mFileInfo.mFileIsOpenForReading = false;
        SystemLog("Player - couldn't open file %s: %s", mFilePath.c_str(), file.error().c_str());
        return 1;
    }
    mInputQueue.mFileInfo.mFileIsOpenForReading = true;
    mInputQueue.mDataFormat = StreamDescriptionOf(file);
    mIsMonoFile = mInputQueue.mDataFormat.mChannelsPerFrame == 1;
    describeFile(file, mInputQueue.mDataFormat);

    mInputQueue.mDone.store(false, std::memory_order_relaxed);
    mInputQueue.mShouldLoop = mShouldLoop;
    int64_t startPacket = 0;
    // A remembered position applies to this one start only.
    if (mShouldRememberFilePosition) {
        startPacket = mFilePositionToRemember;
        mFilePositionToRemember = 0;
        mShouldRememberFilePosition = false;
    }
    if (!file.start(startPacket, mInputQueue.mShouldLoop)) {
        SystemLog("Player - couldn't start decoding file %s: %s", mFilePath.c_str(), file.error().c_str());
        return 2;
    }
    mInputQueue.mCurrentPacket.store(file.currentPacket(), std::memory_order_relaxed);
    mUnderruns.store(0, std::memory_order_relaxed);
    mEarlierStreamDropouts = 0;
    // Mono files are copied into both channels, except for the test signal, whose right channel
    // stays as rendered.
    mDuplicateMono = mIsMonoFile && mPlayerType != kTestSignalPlayer;
    // Looping playback runs unfiltered, so it also gets no filter tail at its end.
    mFilterOutput = !mInputQueue.mShouldLoop;
    resetStream();
    return 0;
}

void Player::resetStream() {
    mTimestamp = 0;
    mNextBufferToFill = 0;
    mDecoderEnded = false;
    mDecodedAudioFrames = 0;
    // -1 means the end is not known yet; getFramesForOutputGraph only bounds playback once it is 0
    // or more.
    mEndSampleTime.store(-1, std::memory_order_relaxed);
    for (auto& filled : mBufferFilled)
        filled.store(false, std::memory_order_relaxed);
    mCurrentOverheadBufferToFillID.store(kNoBuffer, std::memory_order_relaxed);
    mOverheadByteIndex = 0;
    mCurrentOverheadBufferID = 0;
    mPlayedFrames = 0;
    mOutputEnded = false;
    mDrainFramesLeft = 0;
}

void Player::primeOverheadBuffers() {
    // Fills buffer 0 and then buffer 1 before output starts, so the first callback finds buffer 0
    // ready and mNextBufferToFill is back at 0.
    fillOverheadBuffer();
    fillOverheadBuffer();
    mOverheadByteIndex = 0;
}

int Player::setupOutputGraph() {
    mOutputGraph = std::make_unique<PlayerOutputGraph>();
    // The sweep of a measurement needs continuity; a listener comparing filters, a short delay.
    const double bufferSeconds =
        mPlayerType == kTestSignalPlayer ? kMeasurementBufferSeconds : kListeningBufferSeconds;
    // Without a device, a null device is handed to the graph.
    mOutputGraph->linkOutputDeviceAndOutputUnit(rDevice ? &rDevice->audioDevice() : nullptr,
                                                OutputGraphCallback, OutputGraphFailedCallback, this,
                                                bufferSeconds);
    mOutputGraph->setupGraphFormats();
    updateMixerVolumes();
    return 0;
}

bool Player::startOutput() {
    const double rate = mOutputGraph->deviceFormat().sampleRate;
    // The drain and meter-window lengths scale with the device rate, so they keep the same
    // duration at any rate; the window is at least one frame.
    mDrainFramesLeft = uint64_t(std::ceil(rate * kOutputDrainSeconds));
    mMeterWindowFrames = uint32_t(std::max(1.0, std::ceil(rate * kMeterWindowSeconds)));
    mMeterFrames = 0;
    mMeterPeak = 0.0f;
    mOutputPeak.store(0.0f, std::memory_order_relaxed);
    return mOutputGraph->start();
}

void Player::updateMixerVolumes() {
    if (!isPlaying() || !mOutputGraph)
        return;
    // While not playing, volume changes only update the fields; setupOutputGraph applies them at
    // the next start.
    mOutputGraph->updateMixerVolumes(mMatrix, mMasterVolume, mBalance);
}

// ---- File information ----

int Player::updateFileInfo() {
    FileInfoStruct& info = mInputQueue.mFileInfo;
    // The open flag belongs to the playing decoder, so it survives the reset of the info.
    const bool open = info.mFileIsOpenForReading;
    info = FileInfoStruct{};
    info.mFileIsOpenForReading = open;
    mInputQueue.mCounter = 0;
    // A file of its own: the playing one belongs to the refill worker.
    AudioFileDecoder file;
    if (!file.open(mFilePath))
        return 1;
    describeFile(file, StreamDescriptionOf(file));
    return 0;
}

void Player::describeFile(const AudioFileDecoder& file, const AudioStreamDescription& format) {
    FileInfoStruct& info = mInputQueue.mFileInfo;
    info.mPath = mFilePath;
    info.mFileFormat = fileFormatAsString(format);
    info.mSampleRate = format.mSampleRate;
    info.mStereo = format.mChannelsPerFrame == 2;
    info.mNumChannels = format.mChannelsPerFrame;
    info.mLengthInPackets = fileLengthInPackets(file);
    const double duration = overallFileLengthInSeconds(file);
    info.mOverallDurationInSeconds = duration;
    // Example: 1000 packets over 10 s gives 100 packets per second; a duration of zero or less
    // gives 0.
    info.mPacketsPerSecond = duration > 0.0 ? double(info.mLengthInPackets) / duration : 0.0;
    // Example: 125.5 s splits into 2 minutes and 5.5 seconds.
    info.mDurationMinutes = SaturatingUInt32(std::floor(duration / 60.0));
    info.mDurationSeconds = duration - 60.0 * info.mDurationMinutes;
    // Example: 128000 bit/s at 44100 Hz gives 2, truncated.
    info.mBitRate = info.mSampleRate > 0.0 ? SaturatingUInt32(fileBitRate(file) / info.mSampleRate) : 0;
}

std::string Player::fileFormatAsString(const AudioStreamDescription& format) {
    switch (format.mFormatID) {
    case kAudioFormatMPEG4AAC:
        return "AAC";
    case kAudioFormatLinearPCM:
        return "PCM";
    case kAudioFormatMPEGLayer3:
        return "MP3";
    default:
        return "-";
    }
}

int64_t Player::fileLengthInPackets(const AudioFileDecoder& file) {
    // A closed decoder is logged and counted as 0, like the two queries below.
    if (!file.isOpen()) {
        SystemLog("Player - couldn't retrieve amount of packets");
        return 0;
    }
    return file.packetCount();
}

double Player::overallFileLengthInSeconds(const AudioFileDecoder& file) {
    if (!file.isOpen()) {
        SystemLog("Player - couldn't retrieve estimated duration");
        return 0.0;
    }
    return file.durationSeconds();
}

uint32_t Player::fileBitRate(const AudioFileDecoder& file) {
    if (!file.isOpen()) {
        SystemLog("Player - couldn't retrieve bit rate");
        return 0;
    }
    return file.bitRate();
}

// ---- Decoding, filtering and the overhead buffers (refill side) ----

void Player::fillOverheadBuffer() {
    const uint32_t id = mNextBufferToFill;
    // The ID shows which buffer is being filled; kNoBuffer means none.
    mCurrentOverheadBufferToFillID.store(id, std::memory_order_relaxed);
    float* buffer = mOverheadBuffers[id].data();
    for (size_t k = 0; k < kBlocksPerOverheadBuffer; ++k) {
        // The stereo frames are interleaved, so block k starts 2 * kBlockFrames * k floats in.
        // mTimestamp counts frames written into the buffers.
        loadChunkFromFile(kBlockFrames, buffer + 2 * kBlockFrames * k);
        mTimestamp += int64_t(kBlockFrames);
    }
    mNextBufferToFill = 1 - id;
    mCurrentOverheadBufferToFillID.store(kNoBuffer, std::memory_order_relaxed);
    // Released after the samples and the end: the output that takes the buffer sees both.
    mBufferFilled[id].store(true, std::memory_order_release);
}

void Player::loadChunkFromFile(size_t count, float* destination) {
    float* block = mOfflineAQBuffer.data();
    if (mDecoderEnded) {
        // Silence through the filter lets its latency and tail be heard.
        std::fill(block, block + 2 * count, 0.0f);
    } else {
        AudioFileDecoder& file = mInputQueue.mAudioFile;
        size_t audio = 0;
        try {
            audio = file.render(block, count);
        } catch (...) {
            SystemLog("Exception during Playback");
            std::fill(block, block + 2 * count, 0.0f);
        }
        mInputQueue.mCurrentPacket.store(file.currentPacket(), std::memory_order_relaxed);
        mDecodedAudioFrames += audio;
        // A short render marks the end. Filtered output adds one block plus the longest filter so
        // the latency and tail are played. Example: unfiltered, at timestamp 10240 with 100 of
        // count frames rendered, the end is 10340.
        if (audio < count) {
            mDecoderEnded = true;
            const int64_t tail =
                mFilterOutput ? int64_t(kBlockFrames) + mFilterTailFrames.load(std::memory_order_relaxed) : 0;
            mEndSampleTime.store(mTimestamp + int64_t(audio) + tail, std::memory_order_relaxed);
        }
    }
    // The copy happens before filtering, so both filter channels get the signal.
    if (mDuplicateMono)
        for (size_t i = 0; i < count; ++i)
            block[2 * i + 1] = block[2 * i];
    if (mFilterOutput)
        filterOfflineBuffer(block);
    // Copies count interleaved stereo frames.
    std::memcpy(destination, block, kBytesPerFrame * count);
}

void Player::filterOfflineBuffer(float* block) {
    // Always processes kBlockFrames frames, so callers must pass exactly one block, as
    // loadChunkFromFile's callers do.
    for (size_t i = 0; i < kBlockFrames; ++i) {
        mUnfiltered[0][i] = block[2 * i];
        mUnfiltered[1][i] = block[2 * i + 1];
    }
    const float* input[2] = {mUnfiltered[0].data(), mUnfiltered[1].data()};
    float* output[2] = {mFiltered[0].data(), mFiltered[1].data()};
    {
        // The mutex keeps Clear from resetCalculationContext from running in the middle of a
        // block.
        std::lock_guard<std::mutex> lock(mCalculationMutex);
        mCalculationContext->Calculate(input, output, int(kBlockFrames));
    }
    for (size_t i = 0; i < kBlockFrames; ++i) {
        block[2 * i] = mFiltered[0][i];
        block[2 * i + 1] = mFiltered[1][i];
    }
}

// ---- Output thread ----

void Player::renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames) {
    mOutputGraph->render(&Player::ConverterInput, this, channels, channelCount, frames);
    measureOutput(channels, channelCount, frames);
    if (mOutputEnded && mDrainFramesLeft > 0) {
        // Example: 1000 frames left and callbacks of 512 leave 488, then 0, and stop is called.
        mDrainFramesLeft -= std::min<uint64_t>(mDrainFramesLeft, frames);
        if (mDrainFramesLeft == 0)
            stop();
    }
}

void Player::measureOutput(const float* const* channels, uint32_t channelCount, uint32_t frames) {
    // The peak carries across callbacks until a full window has passed; then it is published and
    // starts again from 0.
    float peak = mMeterPeak;
    for (uint32_t c = 0; c < channelCount; ++c)
        for (uint32_t n = 0; n < frames; ++n)
            peak = std::max(peak, std::fabs(channels[c][n]));
    mMeterPeak = peak;
    mMeterFrames += frames;
    if (mMeterFrames >= mMeterWindowFrames) {
        // One value, read on its own: relaxed is enough.
        mOutputPeak.store(peak, std::memory_order_relaxed);
        mMeterPeak = 0.0f;
        mMeterFrames = 0;
    }
}

float Player::outputMeter() const {
    if (!isPlaying())
        return 0.0f;
    const float peak = mOutputPeak.load(std::memory_order_relaxed);
    if (!(peak > 0.0f))
        return 0.0f;
    const float level = 20.0f * std::log10(peak);
    // Maps -50 dB..0 dB onto 0..1. A peak of 0.1 is -20 dB, which gives 0.6.
    return std::clamp((level + 50.0f) / 50.0f, 0.0f, 1.0f);
}

void Player::ConverterInput(void* context, float* interleaved, size_t frames) {
    auto* player = static_cast<Player*>(context);
    // After stop or the end, the converter gets silence rather than buffer data.
    if (player->mIsPlaying.load(std::memory_order_relaxed) && !player->mOutputEnded)
        player->getFramesForOutputGraph(frames, interleaved);
    else
        std::fill(interleaved, interleaved + 2 * frames, 0.0f);
}

void Player::getFramesForOutputGraph(size_t frames, float* destination) {
    size_t done = 0;
    while (done < frames) {
        // The end was stored before the buffer holding it was released, and
        // this thread has taken every buffer up to the one it plays.
        const int64_t end = mEndSampleTime.load(std::memory_order_relaxed);
        // Once the played frames reach the end, the output is marked ended, which starts the drain
        // in renderOutput.
        if (end >= 0 && mPlayedFrames >= end) {
            mOutputEnded = true;
            break;
        }
        const uint32_t c = mCurrentOverheadBufferID;
        if (!mBufferFilled[c].load(std::memory_order_acquire)) {
            // An underrun is counted and the rest of this request is filled with silence; the same
            // buffer is tried again next cycle.
            mUnderruns.fetch_add(1, std::memory_order_relaxed);
            break;
        }
        // The position is kept in bytes and turned into a frame index here.
        const size_t index = mOverheadByteIndex / kBytesPerFrame;
        size_t take = std::min(frames - done, kOverheadBufferFrames - index);
        // The check above ensures end - mPlayedFrames is positive, so no frames past the end are
        // copied.
        if (end >= 0)
            take = std::min<size_t>(take, size_t(end - mPlayedFrames));
        std::memcpy(destination + 2 * done, mOverheadBuffers[c].data() + 2 * index, kBytesPerFrame * take);
        done += take;
        mPlayedFrames += int64_t(take);
        if (index + take < kOverheadBufferFrames) {
            mOverheadByteIndex = uint32_t(kBytesPerFrame * (index + take));
            continue;
        }
        // Buffer c is used up: it is refilled while the other one plays.
        mBufferFilled[c].store(false, std::memory_order_relaxed);
        mCurrentOverheadBufferID = 1 - c;
        mOverheadByteIndex = 0;
        // The worker fills mNextBufferToFill, which alternates in step with this buffer ID.
        mRefill.request();
    }
    // Frames left short by an underrun or the end are written as silence.
    std::fill(destination + 2 * done, destination + 2 * frames, 0.0f);
}

// ---- Stop and teardown ----

void Player::stop() {
    // Only atomics and a wake are used, so the output callback can call this; the teardown itself
    // runs later in handleWakeup on the main thread.
    mIsPlaying.store(false, std::memory_order_release);
    mTeardownPending.store(true, std::memory_order_release);
    mWakeup.wake();
}

void Player::handleWakeup() {
    // A lost stream is reported before the teardown, so the failure report arrives before the end
    // report.
    if (mStreamFailed.exchange(false, std::memory_order_relaxed)) {
        mOutputLost = true;
        SystemLog("Player - the output stream has ended: its device is gone");
        reportFailure(PlaybackFailure::OutputLost);
    }
    if (mTeardownPending.exchange(false, std::memory_order_acquire))
        playingEnded();
}

void Player::reportFailure(PlaybackFailure failure) {
    // Only a user-file player with an Engine reports, and at most once per start.
    if (mPlayerType != kUserFilePlayer || !rEngine || mFailureReported)
        return;
    mFailureReported = true;
    rEngine->playingUserFileFailed(failure);
}

void Player::playingEnded() {
    // Clearing the pending flag keeps a later wake from tearing down a second time.
    mTeardownPending.store(false, std::memory_order_relaxed);
    mIsPlaying.store(false, std::memory_order_release);
    mInputQueue.mDone.store(true, std::memory_order_relaxed);
    // The output first: no more refills are asked for once it has stopped.
    if (mOutputGraph) {
        mOutputGraph->stop();
        // The stream's dropouts are added before the graph is destroyed, so dropouts() still
        // counts them.
        mEarlierStreamDropouts += mOutputGraph->dropouts();
        mOutputGraph.reset();
    }
    // Waiting for the worker keeps a fill from running while resetStream and close change its
    // state.
    mRefill.waitUntilIdle();
    const uint64_t underruns = mUnderruns.load(std::memory_order_relaxed);
    if (underruns > 0)
        SystemLog("Player - %llu output cycles found no decoded audio ready", (unsigned long long)underruns);
    if (mEarlierStreamDropouts > 0)
        SystemLog("Player - the sound server ran out of audio %llu times",
                  (unsigned long long)mEarlierStreamDropouts);
    resetStream();
    mInputQueue.mAudioFile.close();
    mInputQueue.mFileInfo.mFileIsOpenForReading = false;
    mInputQueue.mCurrentPacket.store(0, std::memory_order_relaxed);
    resetCalculationContext();
    if (mPlayerType == kUserFilePlayer && rEngine)
        rEngine->playingUserFileEnded();
}

// ---- Seeking ----

void Player::seekUserFileToPosition(double position) {
    // Seeking only works during playback and for a finite position.
    if (!isPlaying() || !mOutputGraph || !std::isfinite(position))
        return;
    // The output and the worker stand still while the file moves.
    mOutputGraph->stop();
    mEarlierStreamDropouts += mOutputGraph->dropouts(); // the stream counts afresh from its start
    mRefill.waitUntilIdle();
    AudioFileDecoder& file = mInputQueue.mAudioFile;
    // A failed seek is logged and playback resumes wherever the decoder now stands.
    if (!file.seekToFraction(position))
        SystemLog("Player - couldn't seek in file %s: %s", mFilePath.c_str(), file.error().c_str());
    mInputQueue.mCurrentPacket.store(file.currentPacket(), std::memory_order_relaxed);
    resetStream();
    resetCalculationContext();
    // The converter is reset before priming, so it holds no frames from before the seek.
    mOutputGraph->resetConverter();
    primeOverheadBuffers();
    // A failed restart stops playback without a failure report.
    if (!startOutput()) {
        SystemLog("Player - couldn't start graph");
        stop();
    }
}
