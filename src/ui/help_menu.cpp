#include "ui/help_menu.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include "ui/frm_browser.h"
#include "ui/frm_splash.h"

namespace brindle {

QStringList HelpMenu::defaultFolders() {
    return {QCoreApplication::applicationDirPath(), QStringLiteral(BRINDLE_DATADIR)};
}

HelpMenu::HelpMenu(QStringList folders) : folders_(std::move(folders)) {}

HelpMenu::~HelpMenu() { close(); }

QString HelpMenu::pagePath(const QString& fileName) const {
    for (const QString& folder : folders_) {
        const QString path = QDir(folder).filePath(fileName);
        if (QFileInfo(path).isFile()) return path;
    }
    return folders_.isEmpty() ? fileName : QDir(folders_.first()).filePath(fileName);
}

void HelpMenu::showHelpPage(const QString& fileName) {
    // A window closed by the user waits for its deferred delete; it is gone for us already.
    if (browser_ && !browser_->isVisible()) delete browser_.data();
    if (!browser_) {
        browser_ = new FrmBrowser;
        browser_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // An open window has read its address already and keeps its page.
    browser_->StartingAddress = pagePath(fileName);
    browser_->setWindowState(browser_->windowState() & ~Qt::WindowMinimized);
    browser_->show();
    browser_->raise();
    browser_->activateWindow();
}

void HelpMenu::showAbout(QWidget* owner) {
    // On the heap: the owner may be destroyed while the dialog runs, and takes it along.
    QPointer<FrmSplash> splash = new FrmSplash(owner);
    splash->exec();
    delete splash.data();
}

void HelpMenu::close() {
    if (browser_) browser_->close();
    // WA_DeleteOnClose defers the delete; do it now so that no window outlives its menu.
    delete browser_.data();
}

}  // namespace brindle
