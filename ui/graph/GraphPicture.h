#pragma once

#include <QImage>
#include <QString>

class FilterView;

// A picture of the response graph as the application draws it, for a user
// without a window or a bug report: the view's grid, curves and legend under
// a title line in the grid's text colour, on the grid's own background.
// scale is the device pixel ratio (2 for a picture twice as large and as sharp).
QImage RenderGraphPicture(FilterView& view, const QString& title, double scale);

inline constexpr int kGraphPictureTitleHeight = 28;
