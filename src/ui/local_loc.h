#pragma once

#include <QDialog>
#include <QString>
#include <functional>

#include "indexing/location.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace brindle {

class Dialogs;
class FileDialogs;
struct AppState;

namespace local_loc_text {
inline constexpr QLatin1StringView kLocalCaption{"Local File Search Locations"};
inline constexpr QLatin1StringView kOfflineCaption{"Offline Search List files"};
inline constexpr QLatin1StringView kPathTooShort{
    "The Path must be at lease 3 characters long. (ex: C:\\)"};
inline constexpr QLatin1StringView kBadDescription{
    "Description must not be left blank or contain the characters /?\\:|*"};
inline constexpr QLatin1StringView kTooManyRows{
    "The list is full: it holds at most 2000 rows. Delete a row before adding another."};
inline constexpr QLatin1StringView kRescan{"Rescan Local Search Locations?"};
}  // namespace local_loc_text

// The location editor: the rows of one location table in the list Online, the boxes and
// buttons to add, delete, reorder and save them. Opened in the local mode (ListMode "Online",
// the local locations) or, after prepareOffline(), in the offline mode (the offline lists).
// Saving replaces the whole table in memory and marks it saved by the editor; Cancel, Esc and
// the close box lose every edit.
class LocalLoc : public QDialog {
    Q_OBJECT
public:
    // rescan runs the refresh when the user saves the local locations and answers Yes; the
    // window is hidden meanwhile.
    LocalLoc(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
             std::function<void()> rescan, QWidget* owner = nullptr);

    QString ListMode = QStringLiteral("Online");

    // The offline handler's changes: caption, buttons, the path box in the description's
    // place, and the rows of the offline lists.
    void prepareOffline();

    // The controls, by their design names, for the window's tests.
    QTreeWidget* online() const { return online_; }
    QLineEdit* desc() const { return desc_; }
    QLineEdit* localDataFolder() const { return localDataFolder_; }
    QLabel* label1() const { return label1_; }
    QLabel* label2() const { return label2_; }
    QPushButton* getListName() const { return getListName_; }
    QPushButton* locAdd() const { return locAdd_; }
    QPushButton* ok() const { return ok_; }
    QPushButton* cancel() const { return cancel_; }
    QPushButton* saveOffLine() const { return saveOffLine_; }
    QPushButton* mvUp() const { return mvUp_; }
    QPushButton* mvDn() const { return mvDn_; }
    QPushButton* locDel() const { return locDel_; }

    // The rows as the list shows them.
    QList<Location> rows() const;

private:
    void fill(const LocationTable& table);
    int selectedRow() const;  // from 0; -1 for none
    void selectRow(int row);
    void swapRows(int a, int b);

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

    QTreeWidget* online_;
    QLabel* label1_;
    QLineEdit* desc_;
    QLabel* label2_;
    QLineEdit* localDataFolder_;
    QPushButton* getListName_;
    QPushButton* locAdd_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QPushButton* saveOffLine_;
    QPushButton* mvUp_;
    QPushButton* mvDn_;
    QPushButton* locDel_;
};

}  // namespace brindle
