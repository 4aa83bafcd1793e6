#pragma once

#include <QLatin1StringView>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "actions/locate_hit_file.h"
#include "platform/exception_edge.h"

class QAction;
class QMainWindow;
class QMenu;
class QPoint;

namespace brindle {

namespace hit_list_text {
inline constexpr QLatin1StringView kNotLocal{"This file is not on a local folder"};
inline constexpr QLatin1StringView kGone{"The file is no longer there: "};
}  // namespace hit_list_text

class Dialogs;
class HitListView;
class HitModel;
class ImagePreview;
struct AppState;

// What the hit list does with its hits: double-click and Enter open the selected one, the right
// button and the Menu key show the item menu (ItemMenu) with what its file offers, Ctrl+C
// copies the selected rows, and the image preview window shows pictures. Each action looks the
// hit up on disk again; a hit it cannot reach (not from a local folder, or its file gone) says
// why in the window's status bar.
class HitListActions : public QObject {
    Q_OBJECT
public:
    // window: the main window, over which the menu and the preview open, and whose status bar
    // says why a hit cannot be reached.
    HitListActions(AppState& state, Dialogs& dialogs, HitModel& model, HitListView& list,
                   QMainWindow& window);
    ~HitListActions() override;

    QMenu* itemMenu() const { return itemMenu_; }

    // The actions on the row selected at that moment.
    void openSelectedHit();
    void openSelectedHitFolder();
    void enqueueSelectedHit();
    void previewSelectedHit();
    // The selected rows as brindle-cli prints them (the six columns separated by TAB, each row
    // ended by LF) onto the clipboard.
    void copySelectedRows();
    // The path of the selected hit's file onto the clipboard.
    void copySelectedHitPath();
    // Shows the picture at path in the one preview window, created when none is open.
    void showImagePreview(const QString& path);
    // The image preview, while one is open.
    ImagePreview* imagePreview() const;
    void closeImagePreview();
    // CTQueue names the media player, or is disabled without one.
    void updateEnqueueItem();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<HitRow> selectedHit() const;
    LocatedFile locateSelectedHit();
    // The item menu for the selected hit at globalPos, with the items its file offers; nothing
    // for a hit that is not found on disk.
    void showItemMenu(const QPoint& globalPos);
    void showItemMenuUnderSelectedRow();
    // handler as an event handler: an exception that escapes it fails that one action with a
    // message, and the window goes on.
    std::function<void()> atEdge(std::function<void()> handler);

    AppState& state_;
    Dialogs& dialogs_;
    HitModel& model_;
    HitListView& list_;
    QMainWindow& window_;
    OneReportAtATime failureReport_;
    QMenu* itemMenu_ = nullptr;
    QAction* openItem_ = nullptr;
    QAction* openFolderItem_ = nullptr;
    QAction* previewItem_ = nullptr;
    QAction* enqueueItem_ = nullptr;
    QAction* copyPathItem_ = nullptr;
    QPointer<ImagePreview> preview_;
};

}  // namespace brindle
