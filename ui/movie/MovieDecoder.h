#pragma once

#include <QImage>
#include <QString>

#include <vector>

// Reads a short movie into memory, every frame as an image, with FFmpeg. Only
// codecs that decode straight to RGB are taken (QuickTime Animation, PNG):
// no scaler is needed. A file that cannot be read gives no frames.
class MovieDecoder {
public:
    static constexpr double kDefaultFramesPerSecond = 12.0;

    // Replaces what was read before; false (and no frames) on any failure.
    bool load(const QString& path);

    const std::vector<QImage>& frames() const { return mFrames; }
    double framesPerSecond() const { return mFramesPerSecond; }

private:
    std::vector<QImage> mFrames;
    double mFramesPerSecond = kDefaultFramesPerSecond;
};
