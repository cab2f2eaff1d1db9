/*
 * Decodes a whole video file into memory with FFmpeg and records its frame rate. load opens the
 * file, picks the best video stream, opens its decoder and then reads every packet, draining
 * decoded frames after each packet of that stream. At the end it flushes the decoder with a null
 * packet. Each FFmpeg object lives in a unique_ptr whose deleter calls the matching free function,
 * so every early return releases what was already opened. A frame in a pixel format without a
 * direct QImage counterpart stops the load, and both a failed load and an empty one leave no
 * frames.
 */
#include "ui/movie/MovieDecoder.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace {

// Each deleter takes the pointer by value and passes its address, because the FFmpeg free
// functions want a pointer to a pointer, which they set to null.
struct FormatCloser {
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
};
struct CodecFreer {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct PacketFreer {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FrameFreer {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// The image format whose bytes are the frame's, or Invalid.
QImage::Format ImageFormat(int pixelFormat) {
    switch (pixelFormat) {
    case AV_PIX_FMT_RGB24:
        return QImage::Format_RGB888;
    case AV_PIX_FMT_RGBA:
        return QImage::Format_RGBA8888;
    case AV_PIX_FMT_BGR24:
        return QImage::Format_BGR888;
    default:
        return QImage::Format_Invalid;
    }
}

} // namespace

bool MovieDecoder::load(const QString& path) {
    mFrames.clear();
    mFramesPerSecond = kDefaultFramesPerSecond;
    // The context is opened into a raw pointer first because avformat_open_input frees it itself
    // on failure, so it is wrapped only once opening has succeeded.
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, path.toUtf8().constData(), nullptr, nullptr) < 0)
        return false;
    std::unique_ptr<AVFormatContext, FormatCloser> format(opened);
    if (avformat_find_stream_info(format.get(), nullptr) < 0)
        return false;
    const AVCodec* decoder = nullptr;
    const int streamIndex = av_find_best_stream(format.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (streamIndex < 0 || !decoder)
        return false;
    const AVStream* stream = format->streams[streamIndex];
    std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), stream->codecpar) < 0 ||
        avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return false;
    // For example, if avg_frame_rate is 0/0, r_frame_rate is taken instead; at 25/1
    // mFramesPerSecond becomes 25.0. If neither rate is positive, the 12.0 default set above
    // stays.
    const AVRational rate = stream->avg_frame_rate.num > 0 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0)
        mFramesPerSecond = av_q2d(rate);

    std::unique_ptr<AVPacket, PacketFreer> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFreer> frame(av_frame_alloc());
    bool ok = true;
    const auto receive = [&] {
        while (avcodec_receive_frame(codec.get(), frame.get()) == 0) {
            const QImage::Format imageFormat = ImageFormat(frame->format);
            if (imageFormat == QImage::Format_Invalid) {
                ok = false;
                return;
            }
            // The frame's buffer is reused: the image takes a copy.
            mFrames.push_back(
                QImage(frame->data[0], frame->width, frame->height, frame->linesize[0], imageFormat).copy());
        }
    };
    // A packet of another stream is only unreferenced. A packet the decoder rejects skips
    // receiving for that round. av_packet_unref runs every time, so the same packet can be
    // refilled by the next read.
    while (ok && av_read_frame(format.get(), packet.get()) >= 0) {
        if (packet->stream_index == streamIndex && avcodec_send_packet(codec.get(), packet.get()) >= 0)
            receive();
        av_packet_unref(packet.get());
    }
    if (ok) {
        // Sending a null packet puts the decoder into draining mode, so the frames it still holds
        // come out in the receive call that follows.
        avcodec_send_packet(codec.get(), nullptr);
        receive();
    }
    if (!ok || mFrames.empty()) {
        mFrames.clear();
        return false;
    }
    return true;
}
