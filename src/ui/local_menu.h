#pragma once

#include <QPointer>

#include "indexing/refresh_local_lists.h"
#include "platform/caption_sink.h"
#include "ui/location_editor.h"
#include "ui/operation_controls.h"

class QAction;
class QLabel;
class QMainWindow;

namespace brindle {

class IndexKeeper;

class FileDialogs;
class Locale;
struct AppState;

// What the main window's File menu does with the local locations: AddLocal and EditOffline
// open the location editor, ReScan runs the listing refresh. It is also the main window as the
// refresh sees it: the window's caption, lblVer, the pointer and the results window.
class LocalMenu : public RefreshView {
public:
    struct Items {
        QAction* addLocal;
        QAction* editOffline;
        QAction* reScan;
    };

    // controls: those that start a rescan, a download or an unpack, the items among them.
    LocalMenu(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs, const Locale& locale,
              QMainWindow& window, QLabel& lblVer, EventYield& yield, Items items,
              OperationControls& controls);

    // Where a refresh hands the listings it wrote, for their search indexes; null: none.
    void setIndexKeeper(IndexKeeper* keeper) { indexKeeper_ = keeper; }
    // The dialogs of the editor's browse button (the main window passes on its own).
    void setFileDialogs(FileDialogs& fileDialogs) { fileDialogs_ = &fileDialogs; }

    void addLocalClicked();
    void editOfflineClicked();
    void reScanClicked();

    // True while one of the three handlers runs (a refresh, its results window, the editor).
    bool handlerRunning() const { return running_ > 0; }

    // The open location editor, or null.
    LocationEditor* editor() const { return editor_; }
    // Closes the location editor if it is open (shutdown).
    void closeEditor();

    // RefreshView
    QString caption() const override;
    void setCaption(const QString& text) override;
    CaptionSink& status() override { return status_; }
    void setDefaultPointer() override;
    void showResults(const QString& problems) override;
    void yieldToUi() override;

private:
    class LabelCaption : public CaptionSink {
    public:
        explicit LabelCaption(QLabel& label) : label_(label) {}
        void setCaption(const QString& text) override;

    private:
        QLabel& label_;
    };

    void refresh();
    void openEditor(bool offline);

    AppState& state_;
    Dialogs& dialogs_;
    const Locale& locale_;
    QMainWindow& window_;
    LabelCaption status_;
    EventYield& yield_;
    Items items_;
    OperationControls& controls_;
    FileDialogs* fileDialogs_;
    IndexKeeper* indexKeeper_ = nullptr;
    QPointer<LocationEditor> editor_;
    int running_ = 0;
};

namespace local_menu_text {
inline constexpr QLatin1StringView kRescanListed{"Rescan listed "};
inline constexpr QLatin1StringView kOf{" of "};
inline constexpr QLatin1StringView kLocation{" location, "};
inline constexpr QLatin1StringView kLocations{" locations, "};
inline constexpr QLatin1StringView kFile{" file"};
inline constexpr QLatin1StringView kFiles{" files"};
}  // namespace local_menu_text

// What a refresh says in the main window's status bar once it has ended: "Rescan listed 3
// locations, 1,234 files", or "Rescan listed 2 of 3 locations, ..." when some were kept.
QString rescanSummary(const RefreshTotals& totals, const Locale& locale);

// The screen pointer: the arrow with the hourglass while work runs, else the default.
void setBusyPointer();
void setDefaultPointer();

}  // namespace brindle
