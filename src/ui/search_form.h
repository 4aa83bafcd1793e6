#pragma once

#include <QMainWindow>
#include <QRectF>
#include <QString>
#include <functional>
#include <memory>

#include "core/search_run.h"
#include "core/shutdown.h"
#include "core/startup.h"
#include "hit_list/hit_model.h"
#include "platform/exception_edge.h"
#include "ui/hit_list_actions.h"
#include "ui/hit_list_view.h"
#include "ui/image_preview.h"
#include "ui/local_menu.h"
#include "ui/operation_controls.h"
#include "ui/qt_dialogs.h"
#include "ui/qt_file_dialogs.h"
#include "ui/search_form_controls.h"
#include "ui/search_form_placement.h"
#include "ui/search_worker.h"

class QMenu;
class QPushButton;
class QTableView;
class QTimer;

namespace brindle {

class Dialogs;
class HelpMenu;
class IndexKeeper;
class PeerMenu;
class SearchAsYouType;
class WebUpdate;
class Locale;
class SettingsStore;
struct AppState;

// The main window: the search box and Find at the top, the counters and the desired match below
// them, the hit list filling the rest, the File and Help menus and the hit list's popup menu.
// It is the view of the search run, of start-up and of shutdown; the work itself lives in those
// modules. Every control and menu item carries its design name as object name.
//
// A search runs on a thread of its own (SearchWorker): the window only takes in its batches of
// hits and its counters. The window is owned by main() (no WA_DeleteOnClose): it may be closed
// inside a yield of a running refresh, and must stay alive until that has unwound.
class SearchForm : public QMainWindow,
                   public SearchRunView,
                   public StartupView,
                   public ShutdownView {
    Q_OBJECT
public:
    SearchForm(AppState& state, Dialogs& dialogs, const Locale& locale, SettingsStore& settings,
               QWidget* parent = nullptr);
    ~SearchForm() override;

    static QString caption() { return QStringLiteral("Brindle"); }

    // The least size of the area below the menu bar before any placement is stored, in twips:
    // wide enough for lblVer, whose design right edge is at 9495. A larger screen gives more.
    static constexpr double kDefaultClientWidth = 9615;
    static constexpr double kDefaultClientHeight = 6015;
    static constexpr int kSndQTimeInterval = 100;  // ms

    // The window's load handler: start-up, once per window, before it is first shown. Later calls
    // return the first result and do nothing.
    StartupResult load(const StartupEnvironment& env);
    // The same for a normal run: the command-line text, the current folder, the per-user data
    // folder, this window's settings store and the current time.
    StartupResult load(const QString& commandLine);

    // Where the yields of long operations go; null restores the window's own, which processes
    // pending events at most every few milliseconds.
    void setEventYield(EventYield* yield);
    // Where the browse buttons ask for files and folders; null restores the platform's dialogs.
    void setFileDialogs(FileDialogs* fileDialogs);

    // OptionsMenu: the Options dialog, modal; returns when it is closed.
    void showOptions();

    HitModel& hitModel() { return hitModel_; }
    // How a search scans each listing file; by default on one thread a processor. The index
    // folder stays the keeper's (setIndexKeeper), whichever of the two comes first.
    void setSearchTuning(const ScanTuning& tuning) {
        QString indexFolder = std::move(searchTuning_.indexFolder);
        searchTuning_ = tuning;
        searchTuning_.indexFolder = std::move(indexFolder);
    }
    // Searches through the indexes that keeper keeps, and hands it what was read whole and what
    // a refresh, an update or a kept list wrote; null: every listing is read whole.
    void setIndexKeeper(IndexKeeper* keeper);
    SearchWorker& searchWorker() { return searchWorker_; }
    // The searches that typing starts.
    SearchAsYouType& searchAsYouType() { return *typedSearch_; }
    QTableView* hitList() const { return controls_.hitList; }
    QPushButton* findButton() const { return controls_.findButton; }
    // The File menu's local location items: the location editor and the refresh.
    LocalMenu& localMenu() { return *localMenu_; }
    // The WebUpdate button's update and start-up's unpacking, with their progress window.
    WebUpdate& webUpdate() { return *webUpdate_; }
    // The hit actions, the item menu and the image preview.
    HitListActions& hitActions() { return *hitActions_; }
    QMenu* itemMenu() const { return hitActions_->itemMenu(); }
    ImagePreview* imagePreview() const { return hitActions_->imagePreview(); }

    // SearchRunView
    QString findCaption() const override;
    void setFindCaption(const QString& caption) override;
    QString searchText() const override;
    QString desMatchText() const override;
    void setDesMatchText(const QString& text) override;
    void clearHits() override;
    HitSink& hitSink() override { return hitModel_; }
    void showFound(std::int64_t itemsFound) override;
    void showSearched(std::int64_t filesSearched) override;

    // Shared by the search run, start-up and shutdown; message() shows each of their failures
    // with the warning icon.
    void yieldToUi() override;
    void message(const QString& text) override;
    QRectF placementTwips() const override;

    // StartupView
    void setVersionText(const QString& text) override;
    void setWebUpdateEnabled(bool enabled) override;
    std::optional<NumberedError> unpackMainListing(const QString& archivePath,
                                                   const QString& folder) override;
    void setPlacementTwips(const QRectF& rect) override;

    // ShutdownView
    bool isMinimised() const override;
    void closeOtherWindows() override;
    void enableSndQTime(bool enabled) override;
    void closeMainWindow() override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitSizeColumn();
    void updateStartHint();
    void connectControls();
    void buildMenus();
    void applyResizeRule();
    void onSendQueueTick();
    // handler as an event handler of this window: an exception that escapes it fails that one
    // action with a message, and the window goes on.
    std::function<void()> atEdge(std::function<void()> handler);

    AppState& state_;
    Dialogs& dialogs_;
    const Locale& locale_;
    SettingsStore& settings_;

    HitModel hitModel_;
    ScanTuning searchTuning_;
    IndexKeeper* indexKeeper_ = nullptr;
    SearchWorker searchWorker_;  // after the model that it fills, so that it goes first
    QtEventYield ownYield_;
    EventYield* yield_;
    QtFileDialogs ownFileDialogs_;
    FileDialogs* fileDialogs_;
    QString defaultDataFolder_;  // from the start-up environment
    SearchFormPlacement placement_{*this};
    std::unique_ptr<HelpMenu> helpMenu_;
    LocalMenu::Items localItems_{};
    // ReScan, AddLocal, EditOffline and WebUpdate: disabled while one of their operations runs.
    OperationControls operationControls_;
    std::unique_ptr<LocalMenu> localMenu_;
    std::unique_ptr<WebUpdate> webUpdate_;
    bool loaded_ = false;
    OneReportAtATime failureReport_;  // of the handlers that failed
    StartupResult startup_;

    SearchFormControls controls_;
    std::unique_ptr<SearchAsYouType> typedSearch_;
    std::unique_ptr<HitListActions> hitActions_;
    QTimer* sendQueueTimer_ = nullptr;  // SndQTime
    PeerMenu* peerMenu_ = nullptr;
};

}  // namespace brindle
