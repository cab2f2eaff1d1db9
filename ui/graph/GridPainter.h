#pragma once

#include "ui/graph/GraphLayout.h"

#include <QFont>

class QPainter;

// The response graph's background over the whole container: its own
// background, the grid lines at 20, 30, 40, 50, 100, 200, 500 Hz, 1, 2, 5,
// 10, 20 kHz and every 3 dB (0 dB stronger), and the axis labels. Lines sit
// where the curves put the same frequency or level; at whole device pixel
// ratios they are snapped to whole device pixels, at fractional ones drawn
// antialiased in place. The same code draws "Grid.png".
void PaintGrid(QPainter& painter, const GraphPalette& palette = {});

// The labels' font: 10 pixels high.
QFont GridLabelFont();
