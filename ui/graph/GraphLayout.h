#pragma once

#include <QColor>
#include <cmath>

// The response graph's fixed layout, in the container's coordinates (origin at
// the upper-left corner, y down), and the axis ranges its curves are drawn on.
struct GraphLayout {
    static constexpr int kContainerWidth = 958;
    static constexpr int kContainerHeight = 365;
    static constexpr int kGraphX = 26; // the curves' area inside the container
    static constexpr int kGraphY = 24;
    static constexpr int kGraphWidth = 906;
    static constexpr int kGraphHeight = 317;
    static constexpr double kLowestHz = 18.0;     // left edge
    static constexpr double kHighestHz = 32000.0; // right edge
    static constexpr double kTopDb = 12.0;        // top edge
    static constexpr double kSpanDb = 24.0;       // top to bottom edge

    // Horizontal position of a frequency in the curves' area, as the curves place it.
    static double frequencyToX(double hz) {
        return (std::log10(hz) - std::log10(kLowestHz)) * kGraphWidth /
               (std::log10(kHighestHz) - std::log10(kLowestHz));
    }
    static double levelToY(double db) { return (kTopDb - db) * kGraphHeight / kSpanDb; }
};

// Colours of the graph's own background and everything on it that is not a
// channel: the grid has a dark background of its own, so the channel colours
// (yellow and light grey among them) read the same on light and dark desktops.
struct GraphPalette {
    QColor background{0x1d, 0x20, 0x25};
    QColor plotArea{0x23, 0x27, 0x2d};
    QColor gridLine{0x3b, 0x41, 0x4a};
    QColor zeroLine{0x8a, 0x93, 0x9f};
    QColor frame{0x5a, 0x62, 0x6d};
    QColor text{0xc9, 0xd1, 0xd9};
};
