#pragma once

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

#include "indexing/location.h"

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace brindle {

class Dialogs;
class FileDialogs;
struct AppState;

namespace location_editor_text {
inline constexpr QLatin1StringView kLocalCaption{"Local File Search Locations"};
inline constexpr QLatin1StringView kOfflineCaption{"Offline Search List files"};
inline constexpr QLatin1StringView kPathTooShort{
    "The Path must be at lease 3 characters long. (ex: C:\\)"};
// Names every character that location_rules refuses.
QString badDescription();
QString descriptionTooLong();
inline constexpr QLatin1StringView kTooManyRows{
    "The list is full: it holds at most 2000 rows. Delete a row before adding another."};
inline constexpr QLatin1StringView kRescan{"Rescan Local Search Locations?"};
}  // namespace location_editor_text

// The location editor: the rows of one location table in the list Online, the boxes and
// buttons to add, edit, delete, reorder and save them. Opened in the local mode (the local
// locations) or, after prepareOffline(), in the offline mode (the offline lists, each shown by
// its file's name and path). A row is added from the boxes (Add, or Enter in either box) or
// edited in place (double-click or F2), with the same checks either way. Saving replaces the
// whole table in memory and marks it saved by the editor; Cancel, Esc and the close box lose
// every edit. Resizable: the list takes the room.
class LocationEditor : public QDialog {
    Q_OBJECT
public:
    // rescan runs the refresh when the user saves the local locations and answers Yes; the
    // window is hidden meanwhile.
    LocationEditor(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
                   std::function<void()> rescan, QWidget* owner = nullptr);

    // Which table the window edits: the local locations, or the offline lists once
    // prepareOffline() has run.
    enum class ListMode { Local, Offline };
    ListMode listMode() const { return listMode_; }

    // The offline handler's changes: caption, buttons, the path box in the description's
    // place, and the rows of the offline lists.
    void prepareOffline();

    // The controls, for the window's tests; their object names are the design's (Online, Desc,
    // LocalDataFolder, Label1, Label2, GetListName, LocAdd, OK, Cancel, SaveOffLine, MvUp,
    // MvDn, LocDel).
    QTreeWidget* table() const { return table_; }
    QLineEdit* description() const { return description_; }
    QLineEdit* path() const { return path_; }
    QLabel* descriptionLabel() const { return descriptionLabel_; }
    QLabel* pathLabel() const { return pathLabel_; }
    QPushButton* browseButton() const { return browseButton_; }
    QPushButton* addButton() const { return addButton_; }
    QPushButton* saveLocalButton() const { return saveLocalButton_; }
    QPushButton* cancelButton() const { return cancelButton_; }
    QPushButton* saveOfflineButton() const { return saveOfflineButton_; }
    QPushButton* moveUpButton() const { return moveUpButton_; }
    QPushButton* moveDownButton() const { return moveDownButton_; }
    QPushButton* deleteButton() const { return deleteButton_; }

    // The rows as the list holds them.
    QList<Location> rows() const;

private:
    class RowEditDelegate;

    void fill(const LocationTable& table);
    void appendRow(const Location& row);
    void showRow(QTreeWidgetItem* item, const Location& row) const;
    Location rowOf(const QTreeWidgetItem* item) const;
    int selectedRow() const;  // from 0; -1 for none
    void selectRow(int row);
    void swapRows(int a, int b);
    // A row as typed, trimmed, when it passes the checks; a message for the first one it fails.
    std::optional<Location> checked(const QString& description, const QString& path);
    // An edit made in place: column 0 the description, 1 the path.
    void editRow(int row, int column, const QString& text);

    void browse();
    void add();
    void deleteSelected();
    void moveSelected(int by);
    void saveLocal();
    void saveOffline();

    AppState& state_;
    Dialogs& dialogs_;
    FileDialogs& fileDialogs_;
    std::function<void()> rescan_;
    ListMode listMode_ = ListMode::Local;

    QTreeWidget* table_;
    QGridLayout* boxes_;
    QLabel* descriptionLabel_;
    QLineEdit* description_;
    QLabel* pathLabel_;
    QLineEdit* path_;
    QPushButton* browseButton_;
    QPushButton* addButton_;
    QPushButton* saveLocalButton_;
    QPushButton* cancelButton_;
    QPushButton* saveOfflineButton_;
    QPushButton* moveUpButton_;
    QPushButton* moveDownButton_;
    QPushButton* deleteButton_;
};

}  // namespace brindle
