/*
 * Runs the refresh of the local listings and opens the location editor for the main window's menu.
 * Both the menu's rescan and the editor's callback end in refresh(), which hands this object to
 * RefreshLocalLists() and then reports the totals and requests an index for each listing. The
 * small overrides at the end pass caption, pointer, results and yields on to the window. Guard
 * objects keep the running count, the controls and the pointer right on every way out.
 */
#include "ui/local_menu.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "core/refresh_run.h"
#include "core/search_run.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "ui/elided_text.h"
#include "ui/index_problems_window.h"
#include "ui/location_editor.h"

namespace brindle {

QString rescanSummary(const RefreshTotals& totals, const Locale& locale) {
    using namespace local_menu_text;
    QString text = kRescanListed;
    // With 3 of 5 locations listed both numbers appear; with all 5 listed only the 5 does.
    if (totals.listed < totals.locations) text += QString::number(totals.listed) + kOf;
    text += QString::number(totals.locations) + (totals.locations == 1 ? kLocation : kLocations) +
            locale.grouped(totals.files) + (totals.files == 1 ? kFile : kFiles);
    return text;
}

void setBusyPointer() {
    // setOverrideCursor() pushes onto a stack, so an override already there is changed instead,
    // and its depth stays the same.
    if (QGuiApplication::overrideCursor())
        QGuiApplication::changeOverrideCursor(Qt::BusyCursor);
    else
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
}

// Empties the whole stack of override cursors, whoever set them.
void setDefaultPointer() {
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

// "Indexing: " and a deep folder can be far wider than the room up to the window's edge.
void LocalMenu::LabelCaption::setCaption(const QString& text) { setElidedText(label_, text); }

LocalMenu::LocalMenu(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
                     const Locale& locale, QMainWindow& window, QLabel& lblVer, EventYield& yield,
                     Items items, OperationControls& controls)
    : state_(state),
      dialogs_(dialogs),
      locale_(locale),
      window_(window),
      status_(lblVer),
      yield_(yield),
      items_(items),
      controls_(controls),
      fileDialogs_(&fileDialogs) {}

namespace {

// Counts a handler as running for its whole length.
class Running {
public:
    // A count rather than a flag, so that handlers running inside one another do not clear it too
    // early.
    explicit Running(int& count) : count_(++count) {}
    ~Running() { --count_; }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    int& count_;
};

// The busy pointer for the length of a refresh, however it ends.
class BusyPointer {
public:
    BusyPointer() { setBusyPointer(); }
    ~BusyPointer() { setDefaultPointer(); }
    BusyPointer(const BusyPointer&) = delete;
    BusyPointer& operator=(const BusyPointer&) = delete;
};

}  // namespace

void LocalMenu::reScanClicked() {
    // Counted here and not in refresh(), because the editor's callback calls refresh() while
    // openEditor() is already counted.
    const Running running(running_);
    refresh();
}

void LocalMenu::refresh() {
    // ReScan, the editor's items and the download are disabled until the refresh has ended.
    const OperationControls::Running operation(controls_);
    // Locals are destroyed in reverse order, so the pointer is reset before the operation ends,
    // after the index requests below.
    const BusyPointer pointer;
    const RefreshTotals totals =
        RefreshLocalLists(state_, *this, dialogs_, CodePage::defaultPage(), locale_);
    if (!state_.Unloading) window_.statusBar()->showMessage(rescanSummary(totals, locale_));
    // The keeper is optional; without one the refresh ends with its summary.
    if (indexKeeper_) {
        for (int row = 0; row < state_.LocalLocations.count(); ++row)
            indexKeeper_->request(localListingPath(state_, row));
    }
}

void LocalMenu::openEditor(bool offline) {
    const Running running(running_);
    // Created anew for every opening, and gone once closed.
    LocationEditor editor(
        state_, dialogs_, *fileDialogs_, [this] { refresh(); }, &window_);
    // Lets closeEditor() reach the window while exec() below blocks.
    editor_ = &editor;
    if (offline) {
        editor.prepareOffline();
        editor.exec();
    } else {
        items_.addLocal->setEnabled(false);
        items_.editOffline->setEnabled(false);
        editor.exec();
        // exec() returns only after the editor's handlers have, so a refresh started from its Save
        // is over by now.
        items_.addLocal->setEnabled(true);
        items_.editOffline->setEnabled(true);
    }
}

void LocalMenu::addLocalClicked() { openEditor(false); }
void LocalMenu::editOfflineClicked() { openEditor(true); }

void LocalMenu::closeEditor() {
    // Rejecting ends the exec() in openEditor(), which then finishes as usual.
    if (editor_) editor_->reject();
}

QString LocalMenu::caption() const { return window_.windowTitle(); }
void LocalMenu::setCaption(const QString& text) { window_.setWindowTitle(text); }
// The qualified name picks the free function; without it the method would call itself for ever.
void LocalMenu::setDefaultPointer() { brindle::setDefaultPointer(); }
void LocalMenu::showResults(const QString& problems) {
    IndexProblemsWindow::showModal(&window_, problems);
}
void LocalMenu::yieldToUi() { yield_.yieldToUi(); }

}  // namespace brindle
