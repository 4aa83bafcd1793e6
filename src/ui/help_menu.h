#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include "ui/help_window.h"

class QWidget;

namespace brindle {

// What the main window's Help menu does: HlpGen (F1) -> showUsage(), RelInfo ->
// showReleaseInfo(), AboutMenu -> showAbout(this). The main window keeps one HelpMenu as a
// member; it holds the one help window, which lives until the user closes it or close() runs
// (shutdown, or the HelpMenu's destruction).
class HelpMenu {
public:
    static QString usagePage() { return QStringLiteral("genhelp.htm"); }
    static QString releasePage() { return QStringLiteral("relinfo.htm"); }

    // The program's folder first, then the installed data folder (share/brindle).
    static QStringList defaultFolders();

    explicit HelpMenu(QStringList folders = defaultFolders());
    ~HelpMenu();
    HelpMenu(const HelpMenu&) = delete;
    HelpMenu& operator=(const HelpMenu&) = delete;

    // The full path of a page: in the first folder that holds it; when none does, in the first
    // folder, so that the help window shows its page-not-found text for it.
    QString pagePath(const QString& fileName) const;

    // Shows the page in the help window, modeless and without an owner. A new window opens
    // centred over the active window (the main window, whose menu asked), at the size the last
    // one was closed at in this run or else at its design size. While the window is open it is
    // only brought to the front and keeps the page it shows.
    void showHelpPage(const QString& fileName);
    void showUsage() { showHelpPage(usagePage()); }
    void showReleaseInfo() { showHelpPage(releasePage()); }

    // The About window, modal over owner; returns when the user has closed it.
    static void showAbout(QWidget* owner);

    // Closes the help window if it is open.
    void close();
    // The open help window, or null.
    HelpWindow* helpWindow() const { return window_; }

private:
    // Centres the new help window over the window over (or the screen when null), inside its
    // screen.
    void placeNewWindow(const QWidget* over);

    QStringList folders_;
    QPointer<HelpWindow> window_;
    QSize lastSize_;  // of the last help window closed; empty before the first
};

}  // namespace brindle
