/*
 * Decodes an audio file with FFmpeg into 48000 Hz interleaved stereo float for the player. open()
 * probes the container, picks the best audio stream, notes its first packet's duration, sets up
 * the codec and a resampler, then rewinds to packet 0. render() takes frames from mPending and
 * calls decodeMore(), which reads packets, feeds the codec and passes each decoded frame through
 * convert() into mPending. Seeks map a packet index to a stream timestamp; all but the loop
 * restart also drop converted audio.
 */
#include "audio/AudioFileDecoder.h"

#include "control/SystemLog.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

std::string AvErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Counts as PCM every audio codec ID in FFmpeg's enumeration before the first ADPCM one, where the
// plain PCM codecs are listed.
bool IsPcm(int codecId) {
    return codecId >= AV_CODEC_ID_FIRST_AUDIO && codecId < AV_CODEC_ID_ADPCM_IMA_QT;
}

// FFmpeg's complaints about a damaged file go to the system log: the user
// sees the one reason error() gives, not the library's lines on the terminal.
// FFmpeg may deliver a line in pieces, so pieces are gathered per thread.
void LogFfmpegMessage(void* context, int level, const char* format, va_list arguments) {
    // FFmpeg levels grow with verbosity, so anything above the level set in the constructor
    // (errors) is dropped.
    if (level > av_log_get_level())
        return;
    // printPrefix is the flag av_log_format_line2 updates to know whether the next piece starts a
    // new line, so it must persist as long as pending does.
    thread_local std::string pending;
    thread_local int printPrefix = 1;
    char piece[1024];
    av_log_format_line2(context, level, format, arguments, piece, sizeof piece, &printPrefix);
    pending += piece;
    // Each complete line is logged without its newline and erased; text after the last newline
    // waits for the next piece.
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
        SystemLog("FFmpeg: %s", pending.substr(0, end).c_str());
}

} // namespace

AudioFileDecoder::AudioFileDecoder() {
    // FFmpeg's log routing is process-wide, so it is set once, on the first decoder constructed.
    static std::once_flag routed;
    std::call_once(routed, [] {
        av_log_set_level(AV_LOG_ERROR);
        av_log_set_callback(LogFfmpegMessage);
    });
}

AudioFileDecoder::~AudioFileDecoder() {
    close();
}

// Each FFmpeg free call takes the pointer's address and leaves it null, so close can run
// repeatedly and after a half-finished open. mError is not cleared, so a reason set by fail()
// survives.
void AudioFileDecoder::close() {
    swr_free(&mResampler);
    avcodec_free_context(&mCodec);
    av_packet_free(&mPacket);
    av_frame_free(&mFrame);
    avformat_close_input(&mFormat);
    mStreamIndex = -1;
    mCodecId = 0;
    mSampleRate = 0;
    mChannels = 0;
    mFirstPacketDuration = 0;
    mPending.clear();
    mPendingStart = 0;
    mCurrentPacket = 0;
    mDecoderDrained = false;
    mEnded = false;
}

bool AudioFileDecoder::open(const std::string& path) {
    close();
    mError.clear();
    // On failure avformat_open_input frees the context itself, so mFormat is only cleared here
    // rather than closed.
    int rc = avformat_open_input(&mFormat, path.c_str(), nullptr, nullptr);
    if (rc < 0) {
        mError = AvErrorText(rc);
        mFormat = nullptr;
        return false;
    }
    auto fail = [this](const std::string& why) {
        mError = why;
        close();
        return false;
    };
    if ((rc = avformat_find_stream_info(mFormat, nullptr)) < 0)
        return fail(AvErrorText(rc));
    mStreamIndex = av_find_best_stream(mFormat, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (mStreamIndex < 0)
        return fail("no audio stream");
    const AVCodecParameters* par = mFormat->streams[mStreamIndex]->codecpar;
    mCodecId = par->codec_id;
    mSampleRate = par->sample_rate;
    mChannels = uint32_t(std::max(par->ch_layout.nb_channels, 0));
    if (mSampleRate <= 0 || mChannels == 0)
        return fail("no sample rate or channels");
    if (mSampleRate > kMaxFileSampleRate)
        return fail("a sample rate of " + std::to_string(int64_t(mSampleRate)) +
                    " Hz is beyond what audio files use");

    mPacket = av_packet_alloc();
    mFrame = av_frame_alloc();
    if (!mPacket || !mFrame)
        return fail("out of memory");
    // The first packet's duration maps packet indices to time for seeking and
    // estimates the packet count where the container has none.
    while (av_read_frame(mFormat, mPacket) >= 0) {
        const bool ours = mPacket->stream_index == mStreamIndex;
        if (ours)
            mFirstPacketDuration = mPacket->duration;
        av_packet_unref(mPacket);
        if (ours)
            break;
    }
    if (!openCodec())
        return false;
    return seekToPacket(0) || fail("cannot seek to the start");
}

bool AudioFileDecoder::openCodec() {
    const AVCodecParameters* par = mFormat->streams[mStreamIndex]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) {
        mError = "no decoder for this format";
        close();
        return false;
    }
    mCodec = avcodec_alloc_context3(codec);
    int rc = mCodec ? avcodec_parameters_to_context(mCodec, par) : AVERROR(ENOMEM);
    if (rc >= 0)
        rc = avcodec_open2(mCodec, codec, nullptr);
    if (rc < 0) {
        mError = AvErrorText(rc);
        close();
        return false;
    }
    // A stream that gives only a channel count gets FFmpeg's default layout for it, so the
    // resampler has a layout to mix from.
    AVChannelLayout in{};
    if (mCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, mCodec->ch_layout.nb_channels);
    else
        av_channel_layout_copy(&in, &mCodec->ch_layout);
    // Mono stays mono (it goes to channel 0); everything else becomes stereo.
    AVChannelLayout out{};
    // Example: a 6-channel file is mixed by the resampler to the default 2-channel layout; a
    // 1-channel file keeps one output channel, widened later in convert.
    av_channel_layout_default(&out, mChannels == 1 ? 1 : 2);
    rc = swr_alloc_set_opts2(&mResampler, &out, AV_SAMPLE_FMT_FLT, kDecodeSampleRate, &in, mCodec->sample_fmt,
                             mCodec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    if (rc >= 0)
        rc = swr_init(mResampler);
    if (rc < 0) {
        mError = "cannot convert this format: " + AvErrorText(rc);
        close();
        return false;
    }
    return true;
}

std::string AudioFileDecoder::formatText() const {
    if (mCodecId == AV_CODEC_ID_AAC)
        return "AAC";
    if (mCodecId == AV_CODEC_ID_MP3)
        return "MP3";
    if (IsPcm(mCodecId))
        return "PCM";
    return "-";
}

bool AudioFileDecoder::hasVariablePacketSizes() const {
    return !IsPcm(mCodecId);
}

double AudioFileDecoder::durationSeconds() const {
    if (!mFormat)
        return 0;
    const AVStream* s = mFormat->streams[mStreamIndex];
    if (s->duration != AV_NOPTS_VALUE && s->duration > 0)
        return double(s->duration) * av_q2d(s->time_base);
    if (mFormat->duration != AV_NOPTS_VALUE && mFormat->duration > 0)
        return double(mFormat->duration) / AV_TIME_BASE;
    return 0;
}

// Falls back to the codec's frame size in samples over the file's sample rate, for example 1152 /
// 44100, about 0.026 s.
double AudioFileDecoder::packetDurationSeconds() const {
    if (!mFormat)
        return 0;
    if (mFirstPacketDuration > 0)
        return double(mFirstPacketDuration) * av_q2d(mFormat->streams[mStreamIndex]->time_base);
    const int frameSize = mFormat->streams[mStreamIndex]->codecpar->frame_size;
    return frameSize > 0 ? frameSize / mSampleRate : 0;
}

int64_t AudioFileDecoder::packetCount() const {
    if (!mFormat)
        return 0;
    if (mFormat->streams[mStreamIndex]->nb_frames > 0)
        return mFormat->streams[mStreamIndex]->nb_frames;
    const double packet = packetDurationSeconds();
    // Example: 2.0 s in packets of 0.5 s gives 4; the small subtraction keeps a quotient of
    // 4.0000000001 from rounding up to 5.
    return packet > 0 ? int64_t(std::ceil(durationSeconds() / packet - 1e-9)) : 0;
}

uint32_t AudioFileDecoder::bitRate() const {
    if (!mFormat)
        return 0;
    int64_t rate = mFormat->streams[mStreamIndex]->codecpar->bit_rate;
    if (rate <= 0)
        rate = mFormat->bit_rate;
    return uint32_t(std::clamp<int64_t>(rate, 0, UINT32_MAX));
}

bool AudioFileDecoder::start(int64_t startPacket, bool loop) {
    if (!isOpen())
        return false;
    mLoop = loop;
    return seekToPacket(std::max<int64_t>(startPacket, 0));
}

bool AudioFileDecoder::seekToFraction(double fraction) {
    if (!isOpen() || !std::isfinite(fraction))
        return false;
    const int64_t packets = packetCount();
    // Example: fraction 0.5 of 100 packets gives packet 50; 1.0 gives 100, held to the last
    // packet, 99. With no known packet count the target is 0.
    const int64_t target = int64_t(std::clamp(fraction, 0.0, 1.0) * double(packets));
    return seekToPacket(std::min(target, std::max<int64_t>(packets - 1, 0)));
}

bool AudioFileDecoder::seekStream(int64_t packet) {
    const AVStream* s = mFormat->streams[mStreamIndex];
    // With a first packet of 1024 ticks, packet 10 maps to the stream start plus 10240; without
    // that duration, the packet length in seconds is converted through the time base.
    const int64_t origin = s->start_time != AV_NOPTS_VALUE ? s->start_time : 0;
    int64_t timestamp = origin;
    if (packet > 0) {
        if (mFirstPacketDuration > 0)
            timestamp += packet * mFirstPacketDuration;
        else
            timestamp += int64_t(double(packet) * packetDurationSeconds() / av_q2d(s->time_base));
    }
    int rc = av_seek_frame(mFormat, mStreamIndex, timestamp, AVSEEK_FLAG_BACKWARD);
    // Seeking backward lands on or before the target; only for the start is a second seek call
    // tried when the first is refused.
    if (rc < 0 && packet == 0)
        rc = avformat_seek_file(mFormat, mStreamIndex, INT64_MIN, timestamp, timestamp, 0);
    if (rc < 0) {
        mError = "seek failed: " + AvErrorText(rc);
        return false;
    }
    avcodec_flush_buffers(mCodec);
    mCurrentPacket = packet;
    mDecoderDrained = false;
    mAudioSinceRewind = false;
    return true;
}

// Used for every seek except the loop restart, which calls seekStream alone so the buffered tail
// of one pass runs straight into the next without a gap.
bool AudioFileDecoder::seekToPacket(int64_t packet) {
    if (!seekStream(packet))
        return false;
    swr_init(mResampler); // drops converted samples of the old position
    mPending.clear();
    mPendingStart = 0;
    mEnded = false;
    return true;
}

bool AudioFileDecoder::convert(const AVFrame* frame) {
    const int outChannels = mChannels == 1 ? 1 : 2;
    // The capacity is an upper bound for this frame plus what the resampler holds; with no frame
    // it covers only the held samples, which are flushed.
    const int capacity = swr_get_out_samples(mResampler, frame ? frame->nb_samples : 0);
    if (capacity <= 0)
        return false; // nothing buffered and nothing given: no output
    mConvertScratch.resize(size_t(capacity) * size_t(outChannels));
    uint8_t* out = reinterpret_cast<uint8_t*>(mConvertScratch.data());
    const int got = swr_convert(mResampler, &out, capacity,
                                frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr,
                                frame ? frame->nb_samples : 0);
    if (got <= 0)
        return false; // nothing converted: an empty mPending has no data() to copy to
    const size_t base = mPending.size();
    // mPending is always stereo, two floats per frame: a mono result goes to the left and a silent
    // right is written beside it.
    mPending.resize(base + 2 * size_t(got));
    float* dst = mPending.data() + base;
    if (outChannels == 1) {
        for (int i = 0; i < got; ++i) {
            dst[2 * i] = mConvertScratch[size_t(i)];
            dst[2 * i + 1] = 0.0f;
        }
    } else {
        std::memcpy(dst, mConvertScratch.data(), sizeof(float) * 2 * size_t(got));
    }
    return true;
}

bool AudioFileDecoder::drainConverter() {
    bool any = false;
    // Called at the end of the stream to empty the resampler's delay into mPending until a call
    // yields nothing.
    while (convert(nullptr))
        any = true;
    return any;
}

bool AudioFileDecoder::receiveFrames() {
    bool any = false;
    for (;;) {
        const int rc = avcodec_receive_frame(mCodec, mFrame);
        if (rc == AVERROR_EOF) {
            mDecoderDrained = true;
            return any;
        }
        if (rc < 0) // EAGAIN: the codec wants another packet
            return any;
        if (convert(mFrame)) {
            any = true;
            mAudioSinceRewind = true;
        }
        av_frame_unref(mFrame);
    }
}

bool AudioFileDecoder::decodeMore() {
    for (;;) {
        if (receiveFrames())
            return true;
        if (mDecoderDrained) {
            // A pass over the whole file must yield audio before it loops, or a
            // file with nothing decodable would spin here for ever.
            if (mLoop && mAudioSinceRewind && seekStream(0))
                continue;
            // At the real end the resampler's held samples are the last audio; the result is true
            // if there were any, with mEnded already set.
            const bool tail = drainConverter();
            mEnded = true;
            return tail;
        }
        const int rc = av_read_frame(mFormat, mPacket);
        if (rc < 0) { // end of file or a read error: flush the codec
            // A null packet puts the codec into draining mode; later receives give out its held
            // frames and then AVERROR_EOF.
            avcodec_send_packet(mCodec, nullptr);
            continue;
        }
        if (mPacket->stream_index == mStreamIndex) {
            ++mCurrentPacket;
            // A corrupt packet is skipped; the decoder resynchronises on the next.
            avcodec_send_packet(mCodec, mPacket);
        }
        av_packet_unref(mPacket);
    }
}

size_t AudioFileDecoder::render(float* destination, size_t frames) {
    if (!isOpen()) {
        std::fill(destination, destination + 2 * frames, 0.0f);
        return 0;
    }
    while ((mPending.size() - mPendingStart) / 2 < frames && !mEnded) {
        if (!decodeMore() && mEnded)
            break;
    }
    // Example: 1024 frames asked with 500 left at the end copies 500 frames of audio, fills 524
    // with zeros and returns 500.
    const size_t available = std::min(frames, (mPending.size() - mPendingStart) / 2);
    std::copy_n(mPending.data() + mPendingStart, 2 * available, destination);
    std::fill(destination + 2 * available, destination + 2 * frames, 0.0f);
    mPendingStart += 2 * available;
    if (mPendingStart == mPending.size()) {
        mPending.clear();
        mPendingStart = 0;
    } else if (mPendingStart > 65536) {
        mPending.erase(mPending.begin(), mPending.begin() + long(mPendingStart));
        mPendingStart = 0;
    }
    return available;
}
