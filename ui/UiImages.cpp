/*
 * Resolves interface image names against the resource folder and chooses between a plain file and
 * its double-density twin: one image for a given pixel ratio, or an icon carrying both.
 */
#include "ui/UiImages.h"

#include "core/ResourceFolder.h"

#include <QDir>
#include <QFileInfo>

namespace {

QString DoubleDensityName(const QString& fileName) {
    const QFileInfo info(fileName);
    return info.completeBaseName() + QStringLiteral("@2x.") + info.suffix();
}

} // namespace

QString UiImagePath(const QString& fileName) {
    return QDir(QString::fromStdString(ResourceFolder())).filePath(fileName);
}

QImage LoadUiImage(const QString& fileName, qreal devicePixelRatio) {
    if (devicePixelRatio >= 1.5) {
        QImage image(UiImagePath(DoubleDensityName(fileName)));
        if (!image.isNull()) {
            image.setDevicePixelRatio(2.0);
            return image;
        }
    }
    QImage image(UiImagePath(fileName));
    image.setDevicePixelRatio(1.0);
    return image;
}

QIcon LoadUiIcon(const QString& fileName) {
    QIcon icon;
    icon.addFile(UiImagePath(fileName));
    icon.addFile(UiImagePath(DoubleDensityName(fileName)));
    return icon;
}
