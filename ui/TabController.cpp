#include "ui/TabController.h"

#include "ui/Application.h"
#include "ui/MainWindowController.h"
#include "ui/language/MultiLanguageSupport.h"

#include <QTableView>
#include <QTextBrowser>
#include <QTextDocument>

TabController::TabController(Application& application, MainWindowController& mainWindowController)
    : rApplication(application), rMainWindowController(mainWindowController), rMLS(application.mls()) {}

TabController::~TabController() = default;

Engine* TabController::rEngine() const {
    return rApplication.engine();
}

void TabController::setTextViewStringForKey(const QString& key) {
    if (!rTextView)
        return;
    std::unique_ptr<QTextDocument> text = rMLS.getAttributedStringForKey(key);
    if (!text)
        return;
    rTextView->setDocument(text.get());
    // The view does not own its document: the old one goes only after it is replaced.
    mText = std::move(text);
}

QTextBrowser* TabController::makeTextView(QWidget* parent, const QString& objectName) {
    auto* view = new QTextBrowser(parent);
    view->setObjectName(objectName);
    view->setReadOnly(true);
    view->setOpenLinks(false);
    view->setOpenExternalLinks(false);
    view->setAccessibleName(objectName);
    // Tab moves on to the next control: the pages are read, not edited.
    view->setTabChangesFocus(true);
    QObject::connect(view, &QTextBrowser::anchorClicked, view,
                     [this](const QUrl& url) { rMainWindowController.textViewClickedOnLink(url); });
    return view;
}

void TabController::selectRowFlagged(QTableView& view, int row, bool& flag) {
    // The flag lasts for this call only: a selection that does not change
    // sends no signal and must not swallow the user's next click.
    flag = true;
    if (row < 0)
        view.clearSelection();
    else
        view.selectRow(row);
    flag = false;
}
