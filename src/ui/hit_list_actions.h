#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>

#include "actions/locate_hit_file.h"
#include "platform/exception_edge.h"

class QAction;
class QMenu;
class QPoint;
class QWidget;

namespace brindle {

class Dialogs;
class HitListView;
class HitModel;
class ImagePreview;
struct AppState;

// What the hit list does with its hits: double-click and Enter open the selected one, the right
// button and the Menu key show the item menu (ItemMenu) with what its file offers, and the
// image preview window shows pictures. Each action looks the hit up on disk again.
class HitListActions : public QObject {
    Q_OBJECT
public:
    // window: the main window, over which the menu and the preview open.
    HitListActions(AppState& state, Dialogs& dialogs, HitModel& model, HitListView& list,
                   QWidget& window);
    ~HitListActions() override;

    QMenu* itemMenu() const { return itemMenu_; }

    // The actions on the row selected at that moment.
    void openSelectedHit();
    void openSelectedHitFolder();
    void enqueueSelectedHit();
    void previewSelectedHit();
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
    QWidget& window_;
    OneReportAtATime failureReport_;
    QMenu* itemMenu_ = nullptr;
    QAction* openItem_ = nullptr;
    QAction* openFolderItem_ = nullptr;
    QAction* previewItem_ = nullptr;
    QAction* enqueueItem_ = nullptr;
    QPointer<ImagePreview> preview_;
};

}  // namespace brindle
