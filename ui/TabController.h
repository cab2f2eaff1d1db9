#pragma once

#include <QString>

#include <memory>

class Application;
class Engine;
class MainWindowController;
class MultiLanguageSupport;
class QTableView;
class QTextBrowser;
class QTextDocument;
class QWidget;

// The base of every page: it knows the shell, the Engine and the texts, and
// rewrites its own texts in the current language in setGUIValues.
class TabController {
public:
    TabController(Application& application, MainWindowController& mainWindowController);
    virtual ~TabController();
    TabController(const TabController&) = delete;
    TabController& operator=(const TabController&) = delete;

    virtual void setGUIValues() {}
    // The page's widget, parent of every control of the page.
    QWidget* rTabViewItem = nullptr;
    int section() const { return mSection; }

protected:
    // Replaces the whole text view with the page text of the key; a key with
    // no text leaves the view as it is.
    void setTextViewStringForKey(const QString& key);
    // A read-only rich-text view whose link clicks go to the shell.
    QTextBrowser* makeTextView(QWidget* parent, const QString& objectName);
    // Selects a table's row (none for -1) with the flag set meanwhile, so that
    // the table's selection handler takes it for the program's choice, not the user's.
    static void selectRowFlagged(QTableView& view, int row, bool& flag);

    Application& rApplication;
    Engine* rEngine() const;
    MainWindowController& rMainWindowController;
    MultiLanguageSupport& rMLS;
    QTextBrowser* rTextView = nullptr;
    int mSection = 0;

private:
    std::unique_ptr<QTextDocument> mText; // shown by rTextView
};
