#pragma once

#include "audio/MacChannel.h"
#include "audio/MacDevice.h"
#include "audio/platform/virtual/VirtualAudioSystem.h"
#include "control/MacMeasurement.h"
#include "measurement/CMeasurement.h"

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QWidget>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace roomfit::test {

// The process's QApplication, on the offscreen platform.
inline void EnsureWidgetsApplication() {
    if (QApplication::instance())
        return;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "ui_graph_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

// Level in dB of the measured response and of the filter's gain, by frequency.
using LevelByFrequency = std::function<double(double hz)>;

// A record as a finished calculation leaves it: the response (power, bin k
// at k * 48000 / 16384 Hz) and the filter curve (the level it corrects, bin k
// at k * 24000 / 16384 Hz).
inline std::unique_ptr<CMeasurement> Record(const LevelByFrequency& response,
                                            const LevelByFrequency& filterGain) {
    auto record = std::make_unique<CMeasurement>();
    record->Init();
    for (size_t k = 0; k < record->mAPFR.size(); ++k)
        record->mAPFR[k] = std::pow(10.0, response(double(k) * 48000.0 / 16384.0) / 10.0);
    for (size_t k = 0; k < record->mMPFGraph.size(); ++k)
        record->mMPFGraph[k] = -filterGain(double(k) * 24000.0 / 16384.0);
    return record;
}

inline LevelByFrequency Flat(double db) {
    return [db](double) { return db; };
}

// Output channels of a virtual device, named as given.
class TestChannels {
public:
    explicit TestChannels(std::vector<std::string> names) {
        VirtualDeviceSpec spec;
        spec.name = "Speakers";
        spec.outputChannelNames = std::move(names);
        mDevice = std::make_unique<MacDevice>(mSystem, mSystem.addDevice(spec), 2);
    }
    MacChannel& operator[](size_t i) const { return *mDevice->channels()[i]; }
    std::vector<MacChannel*> all() const {
        std::vector<MacChannel*> list;
        for (const auto& channel : mDevice->channels())
            list.push_back(channel.get());
        return list;
    }

    // A complete measurement appended to the channel.
    static void measure(MacChannel& channel, const LevelByFrequency& response,
                        const LevelByFrequency& filterGain = Flat(0.0)) {
        channel.addMeasurement();
        channel.lastMeasurement()->setCalculatedRecord(Record(response, filterGain));
    }

private:
    VirtualAudioSystem mSystem;
    std::unique_ptr<MacDevice> mDevice;
};

// The widget as drawn at a device pixel ratio.
inline QImage Render(QWidget& widget, double scale = 1.0) {
    QImage image(QSize(int(std::lround(widget.width() * scale)), int(std::lround(widget.height() * scale))),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::black);
    widget.render(&image);
    return image.convertToFormat(QImage::Format_RGB32);
}

// How far along from below to over a pixel is (0: below, 1: over),
// from the channel that differs most.
inline double Coverage(QColor below, QColor over, QColor pixel) {
    double best = 0.0;
    double spread = 0.0;
    const int b[] = {below.red(), below.green(), below.blue()};
    const int o[] = {over.red(), over.green(), over.blue()};
    const int p[] = {pixel.red(), pixel.green(), pixel.blue()};
    for (int c = 0; c < 3; ++c) {
        if (std::abs(o[c] - b[c]) > spread) {
            spread = std::abs(o[c] - b[c]);
            best = double(p[c] - b[c]) / double(o[c] - b[c]);
        }
    }
    return best;
}

} // namespace roomfit::test
