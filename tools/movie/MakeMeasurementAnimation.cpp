// Draws the measurement animation: a loudspeaker plays a sweep (wave fronts
// whose spacing shrinks as the pitch rises, their colour running from red to
// blue) that travels across the room to a measurement microphone. One loop,
// written as QuickTime Animation (qtrle, RGB24) in a MOV file: it decodes
// straight to RGB, and desktop video players open it.
//   make_measurement_animation "resources/Measurement Animation.mov"
// The bytes depend on nothing but this file.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

namespace {

// 36 frames at 12 per second make a 3-second loop.
constexpr int kWidth = 320;
constexpr int kHeight = 180;
constexpr int kFrames = 36;
constexpr int kFramesPerSecond = 12;
const QColor kBackground(244, 246, 248);

void DrawLoudspeaker(QPainter& painter) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 58, 66));
    painter.drawRoundedRect(QRectF(28, 42, 58, 104), 6, 6);
    painter.setBrush(QColor(90, 98, 108));
    painter.drawEllipse(QPointF(57, 68), 11, 11);  // tweeter
    painter.drawEllipse(QPointF(57, 114), 21, 21); // woofer
    painter.setBrush(QColor(30, 34, 40));
    painter.drawEllipse(QPointF(57, 68), 5, 5);
    painter.drawEllipse(QPointF(57, 114), 9, 9);
}

void DrawMicrophone(QPainter& painter) {
    painter.setPen(QPen(QColor(70, 76, 84), 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(270, 96), QPointF(270, 150)); // stand
    painter.drawLine(QPointF(254, 150), QPointF(286, 150));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(52, 58, 66));
    painter.drawRoundedRect(QRectF(250, 88, 26, 10), 3, 3); // body, pointing at the speaker
    painter.setBrush(QColor(150, 158, 168));
    painter.drawEllipse(QPointF(248, 93), 7, 7); // capsule
}

// Wave fronts between the speaker and the microphone at time phase (0..1 of the loop).
void DrawSweep(QPainter& painter, double phase) {
    // The source sits at the cabinet's right edge (28 + 58). 86 + 158 = 244 reaches into the
    // capsule, which is drawn at x 248 with radius 7.
    const QPointF source(86, 93);
    const double reach = 158.0; // to the capsule
    // The sweep rises in pitch over the loop: the spacing of the fronts shrinks.
    const double spacing = 34.0 - 22.0 * phase;
    // Fronts move 474 px (3 × 158) per loop; the remainder keeps the innermost front within one
    // spacing of the source. Example: frame 9 has phase 0.25 and spacing 28.5, so travelled is
    // fmod(118.5, 28.5) = 4.5 and fronts sit at 4.5, 33, 61.5 and so on.
    const double travelled = std::fmod(phase * reach * 3.0, spacing);
    for (double radius = travelled; radius < reach; radius += spacing) {
        // Fronts with a radius under 4 px are skipped.
        if (radius < 4.0)
            continue;
        // Opacity falls linearly from 1 at the source to 0.4 at reach.
        const double fade = 1.0 - 0.6 * radius / reach;
        // The hue runs from 0 (red) to 0.62 (blue) with the phase, and all fronts in one frame
        // share it.
        QColor colour = QColor::fromHsvF(float(0.0 + 0.62 * phase), 0.75f, 0.9f);
        colour.setAlphaF(float(fade));
        painter.setPen(QPen(colour, 3.0, Qt::SolidLine, Qt::RoundCap));
        painter.setBrush(Qt::NoBrush);
        const QRectF circle(source.x() - radius, source.y() - radius, 2 * radius, 2 * radius);
        // Qt angles are in sixteenths of a degree, so this is a 50° arc centred on the horizontal,
        // facing the microphone.
        painter.drawArc(circle, -25 * 16, 50 * 16);
    }
    // The sweep's progress along the floor.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(210, 214, 220));
    painter.drawRoundedRect(QRectF(28, 164, 264, 5), 2.5, 2.5);
    painter.setBrush(QColor::fromHsvF(float(0.62 * phase), 0.75f, 0.9f));
    // The width is 264·phase + 5, so frame 0 still shows a 5 px spot of colour.
    painter.drawRoundedRect(QRectF(28, 164, 264 * phase + 5, 5), 2.5, 2.5);
}

QImage DrawFrame(int index) {
    // RGB888 has the same byte order as RGB24, so the scan lines can be copied straight into the
    // frame.
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    image.fill(kBackground);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sweep is drawn first, so the speaker and microphone cover any arcs that overlap them.
    DrawSweep(painter, double(index) / kFrames);
    DrawLoudspeaker(painter);
    DrawMicrophone(painter);
    return image;
}

// Always returns false, so callers can write ok = Fail(...). The library's message is added only
// for a nonzero error code.
bool Fail(const char* what, int error = 0) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    if (error)
        av_strerror(error, text, sizeof text);
    std::fprintf(stderr, "make_measurement_animation: %s %s\n", what, text);
    return false;
}

// Drains every packet the encoder has ready. EAGAIN (it needs more input) and EOF (it is fully
// flushed) both end the loop successfully.
bool WritePackets(AVCodecContext* codec, AVFormatContext* format, AVStream* stream, AVPacket* packet) {
    for (;;) {
        const int result = avcodec_receive_packet(codec, packet);
        if (result == AVERROR(EAGAIN) || result == AVERROR_EOF)
            return true;
        if (result < 0)
            return Fail("encoding failed:", result);
        // Packets carry codec ticks of 1/12 s. The muxer may change the stream's time base when it
        // writes the header, so timestamps are rescaled to the stream's.
        av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        if (const int written = av_interleaved_write_frame(format, packet); written < 0)
            return Fail("writing failed:", written);
    }
}

bool WriteMovie(const std::string& path) {
    const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_QTRLE);
    if (!encoder)
        return Fail("no QuickTime Animation encoder in this FFmpeg");
    AVFormatContext* format = nullptr;
    if (const int error = avformat_alloc_output_context2(&format, nullptr, "mov", path.c_str()); error < 0)
        return Fail("cannot make the container:", error);
    // Together with the codec flag below, this keeps library version strings out of the file, so
    // reruns write the same bytes.
    format->flags |= AVFMT_FLAG_BITEXACT;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVCodecContext* codec = avcodec_alloc_context3(encoder);
    codec->width = kWidth;
    codec->height = kHeight;
    codec->pix_fmt = AV_PIX_FMT_RGB24;
    codec->time_base = {1, kFramesPerSecond};
    codec->framerate = {kFramesPerSecond, 1};
    codec->gop_size = kFrames; // one key frame: the rest store what changed
    codec->flags |= AV_CODEC_FLAG_BITEXACT;
    if (format->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // After the first failure the later steps are skipped, but the cleanup at the end still runs.
    bool ok = true;
    if (const int error = avcodec_open2(codec, encoder, nullptr); error < 0)
        ok = Fail("cannot open the encoder:", error);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (ok) {
        avcodec_parameters_from_context(stream->codecpar, codec);
        stream->time_base = codec->time_base;
        stream->avg_frame_rate = codec->framerate;
        if (const int error = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE); error < 0)
            ok = Fail("cannot write the file:", error);
    }
    if (ok)
        if (const int error = avformat_write_header(format, nullptr); error < 0)
            ok = Fail("cannot write the header:", error);
    frame->format = AV_PIX_FMT_RGB24;
    frame->width = kWidth;
    frame->height = kHeight;
    if (ok && av_frame_get_buffer(frame, 0) < 0)
        ok = Fail("out of memory");
    for (int index = 0; ok && index < kFrames; ++index) {
        const QImage image = DrawFrame(index);
        // The encoder may still hold the previous frame's buffer. make_writable gives the frame
        // its own buffer before it is overwritten.
        av_frame_make_writable(frame);
        // Rows are copied one by one because the image and frame strides can differ. Only 3 × 320
        // bytes of each row are pixels.
        for (int y = 0; y < kHeight; ++y)
            std::copy_n(image.constScanLine(y), 3 * kWidth, frame->data[0] + y * frame->linesize[0]);
        // pts counts frames in the 1/12 s codec time base.
        frame->pts = index;
        if (const int error = avcodec_send_frame(codec, frame); error < 0)
            ok = Fail("encoding failed:", error);
        ok = ok && WritePackets(codec, format, stream, packet);
    }
    if (ok) {
        // A null frame starts the flush. The remaining packets and then the trailer are written
        // after it.
        avcodec_send_frame(codec, nullptr);
        ok = WritePackets(codec, format, stream, packet) && av_write_trailer(format) == 0;
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    // pb is set only if avio_open succeeded. It is closed here because freeing the format context
    // does not close it.
    if (format->pb)
        avio_closep(&format->pb);
    avformat_free_context(format);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Exit 2 for wrong usage, 1 if writing fails, 0 on success.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_measurement_animation OUTPUT.mov\n");
        return 2;
    }
    return WriteMovie(argv[1]) ? 0 : 1;
}
