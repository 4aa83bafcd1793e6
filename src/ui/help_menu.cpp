#include "ui/help_menu.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QScreen>

#include "ui/about_dialog.h"
#include "ui/help_window.h"
#include "ui/window_placement.h"

namespace brindle {

QStringList HelpMenu::defaultFolders() {
    // Beside the program (a build tree), then the data folder of the prefix the program was
    // installed under (cmake --install --prefix may differ from the one it was built for), then
    // the one it was built for.
    const QString programs = QCoreApplication::applicationDirPath();
    return {programs, QDir::cleanPath(programs + QStringLiteral("/../share/brindle")),
            QStringLiteral(BRINDLE_DATADIR)};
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
    if (window_ && !window_->isVisible()) delete window_.data();
    const bool placing = !window_;
    const QWidget* over = QApplication::activeWindow();
    if (placing) {
        window_ = new HelpWindow;
        window_->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(window_, &HelpWindow::closing, window_,
                         [this](QSize size) { lastSize_ = size; });
        if (!lastSize_.isEmpty()) window_->resize(lastSize_);
        placeNewWindow(over);
    }
    // An open window has read its address already and keeps its page.
    window_->StartingAddress = pagePath(fileName);
    window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    window_->show();
    // The frame is known once the window is shown; the place taken before that left it out.
    if (placing) placeNewWindow(over);
    window_->raise();
    window_->activateWindow();
}

void HelpMenu::placeNewWindow(const QWidget* over) {
    const QScreen* screen = over ? over->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    window_->move(centredOver(window_->frameGeometry().size(),
                              over ? over->frameGeometry() : available, available));
}

void HelpMenu::showAbout(QWidget* owner) {
    // On the heap: the owner may be destroyed while the dialog runs, and takes it along.
    QPointer<AboutDialog> splash = new AboutDialog(owner);
    splash->exec();
    delete splash.data();
}

void HelpMenu::close() {
    if (window_) window_->close();
    // WA_DeleteOnClose defers the delete; do it now so that no window outlives its menu.
    delete window_.data();
}

}  // namespace brindle
