/*
 * Turns clicks, keys and menu choices on the hit list into work on the selected hit. Input arrives
 * through an event filter on the list and its viewport and through signals, and the handlers run
 * inside atEdge. Actions on a single hit start with locateSelectedHit, which reads the selected
 * row from the model, looks the file up and updates the status bar; they go on only when a file
 * was found. Copying whole rows needs the model alone. The item menu is set up anew each time it
 * is shown, from the kind of file and the current enqueue command.
 */
#include "ui/hit_list_actions.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>

#include "actions/hit_actions.h"
#include "core/app_state.h"
#include "hit_list/hit_model.h"
#include "platform/dialogs.h"
#include "ui/handler_edge.h"
#include "ui/hit_list_view.h"
#include "ui/image_preview.h"
#include "ui/search_form_controls.h"

namespace brindle {

// The references are kept, not owned, and the destructor still uses list_, so the list must
// outlive this object. The list must also have its model by now: setModel gives a view a new
// selection model, and the currentRowChanged connection below would stay with the old one.
HitListActions::HitListActions(AppState& state, Dialogs& dialogs, HitModel& model,
                               HitListView& list, QMainWindow& window)
    : state_(state), dialogs_(dialogs), model_(model), list_(list), window_(window) {
    // The hit list's popup menu; never in the menu bar.
    itemMenu_ = new QMenu(QStringLiteral("PopUP"), &window);
    itemMenu_->setObjectName(QStringLiteral("ItemMenu"));
    openItem_ = addMenuItem(itemMenu_, "CtLaunch", "O&pen");
    itemMenu_->setDefaultAction(openItem_);
    openFolderItem_ = addMenuItem(itemMenu_, "CTOpFolder", "Open Containing &Folder");
    previewItem_ = addMenuItem(itemMenu_, "ShowPreview", "Preview &Image");
    enqueueItem_ = addMenuItem(itemMenu_, "CTQueue", "Enqueue (Winamp)");
    copyPathItem_ = addMenuItem(itemMenu_, "CopyPath", "&Copy Path");
    connect(openItem_, &QAction::triggered, this, atEdge([this] { openSelectedHit(); }));
    connect(openFolderItem_, &QAction::triggered, this,
            atEdge([this] { openSelectedHitFolder(); }));
    connect(previewItem_, &QAction::triggered, this, atEdge([this] { previewSelectedHit(); }));
    connect(enqueueItem_, &QAction::triggered, this, atEdge([this] { enqueueSelectedHit(); }));
    connect(copyPathItem_, &QAction::triggered, this, atEdge([this] { copySelectedHitPath(); }));
    updateEnqueueItem();

    // Double-click, Enter, the right button released, the Menu key.
    list_.installEventFilter(this);
    // Mouse events reach the viewport and key events the list itself, so the filter has to sit on
    // both.
    list_.viewport()->installEventFilter(this);
    connect(&list_, &QAbstractItemView::doubleClicked, this, atEdge([this] { openSelectedHit(); }));
    // What the status bar said of one hit is not left standing under another. The list, entered
    // with the keyboard, shows its current row as the one that Enter and the Menu key act on:
    // so it is selected.
    connect(list_.selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) {
                // atEdge wraps a handler without arguments, so the row is captured and the wrapped
                // handler is called on the spot.
                atEdge([this, current] {
                    window_.statusBar()->clearMessage();
                    QItemSelectionModel* selection = list_.selectionModel();
                    // Only when nothing is selected: otherwise a selection of several rows would
                    // shrink to one as the current row moves.
                    if (current.isValid() && !selection->hasSelection())
                        selection->select(current, QItemSelectionModel::ClearAndSelect |
                                                       QItemSelectionModel::Rows);
                })();
            });
}

HitListActions::~HitListActions() {
    // The list may go after this filter; the events of its destruction must not reach it.
    list_.viewport()->removeEventFilter(this);
    list_.removeEventFilter(this);
    // The QPointer is null if the window has already been destroyed, and deleting null does
    // nothing.
    delete preview_;  // a window of its own, without an owner
}

// With several rows selected this takes the first one the selection model lists, which need not be
// the topmost. No selection gives nullopt, which locateSelectedHit passes on to the lookup.
std::optional<HitRow> HitListActions::selectedHit() const {
    const QModelIndexList rows = list_.selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    const int row = rows.first().row();
    return HitRow{model_.text(row, HitModel::Volume), model_.text(row, HitModel::Folder),
                  model_.text(row, HitModel::Name), model_.fromUtf8Listing(row)};
}

LocatedFile HitListActions::locateSelectedHit() {
    LocatedFile file = LocateHitFile(selectedHit(), state_.LocalLocations, dialogs_);
    QStatusBar* status = window_.statusBar();
    switch (file.miss) {
        case LocatedFile::Miss::NotLocal:
            status->showMessage(hit_list_text::kNotLocal);
            break;
        case LocatedFile::Miss::Gone:
            status->showMessage(hit_list_text::kGone + QDir::toNativeSeparators(file.lookedFor));
            break;
        // Removes what an earlier miss left in the status bar, now that a file was found.
        case LocatedFile::Miss::None:
            status->clearMessage();
            break;
        // These two leave the status bar as it stands.
        case LocatedFile::Miss::NoRow:
        case LocatedFile::Miss::Reported:
            break;
    }
    return file;
}

void HitListActions::openSelectedHit() {
    const LocatedFile file = locateSelectedHit();
    // A miss was dealt with during the lookup, so the warning is only for a file that was found
    // but did not open.
    if (file.found() && !ShellOpenFile(file.folder, file.name))
        dialogs_.warning(hitActionFailed(file.path()));
}

void HitListActions::openSelectedHitFolder() {
    const LocatedFile file = locateSelectedHit();
    if (file.found() && !ShowFileInFolder(file.folder, file.name))
        dialogs_.warning(hitActionFailed(file.folder));
}

void HitListActions::enqueueSelectedHit() {
    const LocatedFile file = locateSelectedHit();
    // The command is read from the state at each call, so a changed setting takes effect without
    // rebuilding the menu.
    if (file.found() && !EnqueueCommand::start(state_.EnqueueCommand, file.path()))
        dialogs_.warning(enqueueFailed(state_.EnqueueCommand));
}

void HitListActions::previewSelectedHit() {
    const LocatedFile file = locateSelectedHit();
    if (file.found()) showImagePreview(file.path());
}

void HitListActions::copySelectedRows() {
    QModelIndexList rows = list_.selectionModel()->selectedRows();
    // Returning here keeps the clipboard's contents when no row is selected.
    if (rows.isEmpty()) return;
    // The selection model does not promise list order. Indexes compare by row first, so rows
    // selected as 5, then 2, are copied as 2, then 5.
    std::sort(rows.begin(), rows.end());
    QString text;
    for (const QModelIndex& index : rows) {
        for (int column = 0; column < HitModel::ColumnCount; ++column) {
            if (column > 0) text += u'\t';
            text += model_.text(index.row(), column);
        }
        text += u'\n';
    }
    QGuiApplication::clipboard()->setText(text);
}

void HitListActions::copySelectedHitPath() {
    const LocatedFile file = locateSelectedHit();
    if (file.found()) QGuiApplication::clipboard()->setText(QDir::toNativeSeparators(file.path()));
}

ImagePreview* HitListActions::imagePreview() const { return preview_; }

void HitListActions::closeImagePreview() {
    if (preview_) preview_->close();
}

void HitListActions::showImagePreview(const QString& path) {
    // Loaded before the window is touched, so a picture that fails to load leaves an open preview
    // as it was.
    const PreviewPicture picture = loadPreviewPicture(path);
    if (!picture.ok()) {
        dialogs_.warning(picture.error);
        return;
    }
    // Placed only on creation; a preview that is still there keeps the position the user gave it.
    if (!preview_) {
        preview_ = new ImagePreview;
        preview_->placeOver(window_.frameGeometry(), window_.screen()->availableGeometry());
    }
    preview_->setPicture(picture.image);
    QCoreApplication::processEvents();
    // Takes away the minimized flag alone, so a maximized preview stays maximized. Without this,
    // show() would leave a minimized window minimized.
    preview_->setWindowState(preview_->windowState() & ~Qt::WindowMinimized);
    preview_->show();
    preview_->raise();
    preview_->activateWindow();
    preview_->fit();
}

void HitListActions::updateEnqueueItem() {
    // E is the item's access key; an "&" in the player's name is shown as it stands.
    QString caption = EnqueueCommand::caption(state_.EnqueueCommand);
    caption.replace(u'&', QStringLiteral("&&"));
    // The access key mark goes on after the doubling, or it would be doubled too and shown as a
    // character. A caption "Enqueue (A&B)" becomes "&Enqueue (A&&B)" and reads "Enqueue (A&B)"
    // with the E underlined.
    enqueueItem_->setText(u'&' + caption);
    // A command of nothing but spaces counts as none.
    enqueueItem_->setEnabled(!state_.EnqueueCommand.trimmed().isEmpty());
}

void HitListActions::showItemMenu(const QPoint& globalPos) {
    const LocatedFile file = locateSelectedHit();
    if (!file.found()) return;
    const HitFileKind kind = hitFileKind(file.name);
    previewItem_->setVisible(kind == HitFileKind::Picture);
    enqueueItem_->setVisible(kind == HitFileKind::Audio);
    updateEnqueueItem();
    // popup returns at once, whereas exec would hold the event filter that led here until the menu
    // closed. Giving openItem_ puts that item at the position.
    itemMenu_->popup(globalPos, openItem_);
}

void HitListActions::showItemMenuUnderSelectedRow() {
    const QModelIndexList rows = list_.selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const QRect cell = list_.visualRect(rows.first());
    // In a list scrolled sideways the first cell starts left of the viewport, say at -80; the menu
    // then opens at 0.
    showItemMenu(list_.viewport()->mapToGlobal(QPoint(std::max(0, cell.left()), cell.bottom())));
}

// Returning true keeps an event from the view. The release of the right button is not kept: it
// goes on to the view after the menu has been asked for.
bool HitListActions::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_.viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint at = list_.viewport()->mapToGlobal(mouse->position().toPoint());
            atEdge([this, at] { showItemMenu(at); })();
        }
    } else if (watched == &list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter on the number pad carries KeypadModifier, so it has to count as plain. Enter with
        // Ctrl or Shift is left to the view.
        const bool plain =
            key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
            atEdge([this] { openSelectedHit(); })();
            return true;
        }
        if (key->matches(QKeySequence::Copy)) {
            atEdge([this] { copySelectedRows(); })();
            // The view's own answer to Copy would put the current cell's text over the rows just
            // copied.
            return true;
        }
        if ((key->key() == Qt::Key_Menu && plain) ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            atEdge([this] { showItemMenuUnderSelectedRow(); })();
            return true;
        }
    } else if (watched == &list_ && event->type() == QEvent::ContextMenu) {
        // A right click has its own way, on release; the keyboard's menu request shows the
        // menu under the selected row.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            atEdge([this] { showItemMenuUnderSelectedRow(); })();
        // Kept from the view for mouse requests too, which end here without a menu.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// All handlers share the one failureReport_. They capture this, so the signals are connected with
// this as context, which ends the connections when this object goes.
std::function<void()> HitListActions::atEdge(std::function<void()> handler) {
    return guardedHandler(dialogs_, failureReport_, std::move(handler));
}

}  // namespace brindle
