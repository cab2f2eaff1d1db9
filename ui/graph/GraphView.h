#pragma once

#include "measurement/CGraph.h"

#include <QColor>
#include <QImage>
#include <QPainterPath>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <utility>
#include <vector>

class CurveRaster;
class MacChannel;
class MacMeasurement;
class MultiLanguageSupport;

// The curves of the response graph: for every drawn channel its measured
// responses (the newest, and the older ones as faint "ghosts") and its
// correction filter, in the channel's colour, with a legend at the upper
// left. Transparent: the container paints the grid below. Every change of
// channels or measurements is followed by updateWithChannels, which rebuilds
// all paths from the measurements. The paths are drawn once into a picture
// at the screen's pixel density, which later paints only lay over the grid
// until the entries, a show flag, the size or the density change.
class GraphView : public QWidget {
public:
    // One drawn channel.
    struct GraphEntry {
        std::vector<QPainterPath>
            apfrGraphs; // one per measurement record, oldest first; the last is the newest
        QString name;
        QPainterPath lineFilterGraph; // the filter curve, open
        QPainterPath fillFilterGraph; // the same closed against the baseline
        QColor color;
    };

    static constexpr double kFillBaseline = 158.64; // near 0 dB (158.5) of the 317-pixel-high graph
    static constexpr int kLegendPitch = 20;         // legend line of entry i at 20 * i

    explicit GraphView(QWidget* parent = nullptr);

    // reset, then an entry for each channel, in order, that is visible and
    // whose current measurement is complete.
    void updateWithChannels(const std::vector<MacChannel*>& channels);
    void addChannel(MacChannel* channel);
    // An entry from measurements that belong to no channel (pictures made of recordings).
    void addEntry(const QString& name, QColor color, const std::vector<MacMeasurement*>& measurements);
    void reset();

    void setShowAPFRs(bool show);
    void setShowFilters(bool show);
    void setShowGhosts(bool show);
    void setShowFills(bool show);
    bool showAPFRs() const { return mShowAPFRs; }
    bool showFilters() const { return mShowFilters; }
    bool showGhosts() const { return mShowGhosts; }
    bool showFills() const { return mShowFills; }
    void setMLS(MultiLanguageSupport* mls) { rMLS = mls; }
    MultiLanguageSupport* mls() const { return rMLS; }

    // The curves' geometry from the view's bounds: 18 Hz to 32 kHz, +12 to -12 dB.
    GraphParams getGraphParams() const;
    QPainterPath getAPFRGraphForMeasurement(MacMeasurement* measurement) const;
    // (line, fill)
    std::pair<QPainterPath, QPainterPath> getFilterGraphsForMeasurement(MacMeasurement* measurement) const;
    // Column i of values at x = i; the first value shares x = 1 with the second.
    static QPainterPath createNewAPFRGraph(const float* values, uint32_t count);
    static std::pair<QPainterPath, QPainterPath> createNewFilterGraphs(const float* values, uint32_t count);

    const std::vector<GraphEntry>& graphs() const { return mGraphs; }
    // The legend's font: the system font, 10 pixels high.
    static QFont legendFont();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What an entry is made from.
    struct EntrySource {
        QString name;
        QColor color;
        std::vector<MacMeasurement*> measurements; // oldest first
    };
    static EntrySource sourceOf(MacChannel* channel);
    // Safe on any thread for measurements no other thread is using.
    static GraphEntry makeEntry(const EntrySource& source, const GraphParams& params);
    static QPainterPath apfrGraph(MacMeasurement* measurement, const GraphParams& params);
    static std::pair<QPainterPath, QPainterPath> filterGraphs(MacMeasurement* measurement,
                                                              const GraphParams& params);

    void changed(); // the picture is out of date
    void drawPicture(const QSize& deviceSize, qreal scale);
    void drawLegend(CurveRaster& raster, int i, const QString& name, const QColor& color, qreal scale) const;

    std::vector<GraphEntry> mGraphs;      // in channel order
    MultiLanguageSupport* rMLS = nullptr; // not used for drawing
    bool mShowAPFRs = true;               // the newest measured response
    bool mShowFilters = false;            // the filter curve
    bool mShowGhosts = true;              // the older measured responses
    bool mShowFills = true;               // the area between the filter curve and the baseline
    QImage mPicture;                      // the entries as last drawn, at its device pixel ratio
    bool mPictureCurrent = false;         // drawn from the entries and flags as they are
};
