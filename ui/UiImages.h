#pragma once

#include <QIcon>
#include <QImage>
#include <QString>

// Images of the user interface live in the resource folder, each also as
// NAME@2x.png for screens of twice the density.

// The path of an image of the resource folder.
QString UiImagePath(const QString& fileName);

// The version of an image drawn at a device pixel ratio: the @2x file (its
// ratio set to 2, so it draws at the plain size) from a ratio of 1.5 up when
// it exists, otherwise the plain file. Null when neither loads.
QImage LoadUiImage(const QString& fileName, qreal devicePixelRatio);

// Both versions, for Qt to choose per screen.
QIcon LoadUiIcon(const QString& fileName);
