#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class Application;
class MainWindowController;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDropEvent;

// The player tab's drop area: an audio file dragged onto it is played. While
// a file it accepts is over it, a rounded highlight is drawn around it.
class DropView : public QWidget {
public:
    DropView(Application& application, MainWindowController& mainWindowController, QWidget* parent);

    // The extensions the player opens, lower case: the classic ones and what
    // FFmpeg decodes for Linux users beside them.
    static const QStringList& audioFileExtensions();
    // Whether the name ends in one of them, in any case.
    static bool isAudioFileName(const QString& path);

    bool isDropAcceptable() const { return mDropAcceptable; }

    // The drag operations, as the widget's events call them.
    void draggingEntered(QDragEnterEvent* event);
    void draggingExited();
    void draggingEnded();
    bool performDragOperation(QDropEvent* event);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setDropAcceptable(bool acceptable);

    bool mDropAcceptable = false;
    Application& rApplication;
    MainWindowController& rMainWindowController; // not used
};
