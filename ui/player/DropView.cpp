/*
 * Lets a file be dragged onto the player tab and, when its name has an audio extension, gives its
 * path to the Engine. Qt's drag events forward to the dragging... methods. Entering sets the
 * acceptable flag for an audio file, and leaving or dropping clears it. The drop itself acts on
 * the flag that entering set. The same flag drives painting, so the rounded outline shows only
 * while it is set.
 */
#include "ui/player/DropView.h"

#include "engine/Engine.h"
#include "ui/Application.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace {

// The first dragged file name, or empty when the drag carries none.
QString FirstFileName(const QMimeData* data) {
    // Only the first local file counts; URLs that are not local files are skipped.
    if (!data)
        return {};
    for (const QUrl& url : data->urls())
        if (url.isLocalFile())
            return url.toLocalFile();
    return {};
}

} // namespace

DropView::DropView(Application& application, MainWindowController& mainWindowController, QWidget* parent)
    : QWidget(parent), rApplication(application), rMainWindowController(mainWindowController) {
    setAcceptDrops(true);
}

const QStringList& DropView::audioFileExtensions() {
    // The list is built on the first call; since C++11 a function-local static is initialised only
    // once, even across threads.
    static const QStringList extensions = {"wav", "mp3",  "m4a", "aif",  "aiff",
                                           "sd2", "flac", "ogg", "opus", "aac"};
    return extensions;
}

bool DropView::isAudioFileName(const QString& path) {
    // Only the last suffix counts: "song.WAV" matches as "wav" and "a.tar.flac" as "flac". A name
    // without a dot has an empty suffix and matches nothing.
    return audioFileExtensions().contains(QFileInfo(path).suffix().toLower());
}

void DropView::draggingEntered(QDragEnterEvent* event) {
    if (!(event->possibleActions() & Qt::CopyAction)) {
        event->ignore();
        return;
    }
    const QString file = FirstFileName(event->mimeData());
    if (file.isEmpty()) {
        event->ignore();
        return;
    }
    // Only an audio file sets the flag here; nothing clears it until the drag leaves or drops.
    if (isAudioFileName(file))
        setDropAcceptable(true);
    // Copy is answered for any file name; only an audio file can be dropped.
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void DropView::draggingExited() {
    setDropAcceptable(false);
}

void DropView::draggingEnded() {
    setDropAcceptable(false);
}

bool DropView::performDragOperation(QDropEvent* event) {
    // The flag is read before dropEvent's draggingEnded clears it, which is why dropEvent calls
    // this method first.
    const bool acceptable = mDropAcceptable;
    // With no Engine the path goes nowhere, yet the drop still counts as done.
    if (acceptable)
        if (Engine* engine = rApplication.engine())
            engine->setUserFilePath(FirstFileName(event->mimeData()).toStdString());
    return acceptable;
}

void DropView::dragEnterEvent(QDragEnterEvent* event) {
    draggingEntered(event);
}

void DropView::dragLeaveEvent(QDragLeaveEvent*) {
    draggingExited();
}

void DropView::dropEvent(QDropEvent* event) {
    const bool dropped = performDragOperation(event);
    draggingEnded();
    if (dropped) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void DropView::paintEvent(QPaintEvent*) {
    if (!mDropAcceptable)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgbF(0.0f, 0.3f, 1.0f, 0.5f), 4.0);
    pen.setCapStyle(Qt::SquareCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The 3 px inset is close to half of the 4 px pen, so the whole stroke stays inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), 10, 10);
}

void DropView::setDropAcceptable(bool acceptable) {
    // The view repaints only when the flag actually changes.
    if (mDropAcceptable == acceptable)
        return;
    mDropAcceptable = acceptable;
    update();
}
