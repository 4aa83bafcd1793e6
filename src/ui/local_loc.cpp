/*
 * Edits a table of locations, each a description and a path, in a two-column list. The list widget
 * itself holds the working copy: fill() loads it, add(), deleteSelected() and moveSelected()
 * change it, and rows() reads it back when one of the two save handlers runs. The constructor sets
 * up the local mode; prepareOffline(), called before the window is shown, turns the same controls
 * over to the offline lists. ListMode decides which picker browse() opens, while the visible Save
 * button decides which table is written.
 */
#include "ui/local_loc.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "ui/search_form_layout.h"

namespace brindle {

namespace {

// Design positions in twips: left, top, width, height.
struct DesignRect {
    // A twip is 1/1440 inch, so at 96 dpi 15 of them make a pixel: the inner width of 7845 is 523
    // pixels and the height of 4890 is 326.
    double left, top, width, height;
};
constexpr double kInnerWidth = 7845, kInnerHeight = 4890;
constexpr DesignRect kOnline{60, 60, 7755, 3495};
constexpr DesignRect kLabel1{60, 3600, 1395, 255};
constexpr DesignRect kDesc{60, 3900, 2295, 315};
constexpr DesignRect kLabel2{2400, 3600, 1995, 255};
constexpr DesignRect kLocalDataFolder{2400, 3900, 4275, 315};
constexpr DesignRect kGetListName{6720, 3900, 315, 315};
constexpr DesignRect kLocAdd{7140, 3900, 615, 315};
constexpr DesignRect kOk{120, 4440, 675, 315};
constexpr DesignRect kCancel{900, 4440, 795, 315};
constexpr DesignRect kSaveOffLine{1800, 4440, 735, 315};
constexpr DesignRect kMvUp{2640, 4440, 1755, 315};
constexpr DesignRect kMvDn{4500, 4440, 1755, 315};
constexpr DesignRect kLocDel{6360, 4440, 1395, 315};

// Characters that a description cannot hold: the listing file is named after it, and the
// location list file keeps it between double quotes.
constexpr QLatin1StringView kForbidden{"/?\\:|*\""};

// The design sizes were made for a narrower font than most desktops use here. A caption that
// would be cut off is drawn in a smaller size of the same font instead.
void shrinkToFit(QWidget* w, const QString& text, int room) {
    QFont font = w->font();
    if (font.pointSizeF() <= 0) return;  // a font sized in pixels: leave it
    // Goes down by half a point until the text fits or the size is 6.5 or less, so a very long
    // caption may still be cut off rather than become unreadable.
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pointSizeF() > 6.5)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    w->setFont(font);
}

}  // namespace

LocalLoc::LocalLoc(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
                   std::function<void()> rescan, QWidget* owner)
    : QDialog(owner),
      state_(state),
      dialogs_(dialogs),
      fileDialogs_(fileDialogs),
      rescan_(std::move(rescan)) {
    setObjectName(QStringLiteral("LocalLoc"));
    setWindowTitle(local_loc_text::kLocalCaption);
    const double dpiX = logicalDpiX(), dpiY = logicalDpiY();
    // Converts with a separate resolution for each direction, as the two can differ.
    auto place = [&](QWidget* w, const DesignRect& r) {
        w->setGeometry(twipsToPixels(r.left, dpiX), twipsToPixels(r.top, dpiY),
                       twipsToPixels(r.width, dpiX), twipsToPixels(r.height, dpiY));
    };
    auto button = [&](const char* name, const char* text, const DesignRect& r) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // With autoDefault off on every button, Enter in one of the boxes presses none of them.
        b->setAutoDefault(false);
        place(b, r);
        // The 8 pixels are kept free for the button's own frame.
        shrinkToFit(b, b->text(), b->width() - 8);
        return b;
    };

    online_ = new QTreeWidget(this);
    online_->setObjectName(QStringLiteral("Online"));
    online_->setColumnCount(2);
    online_->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Path")});
    online_->setRootIsDecorated(false);
    online_->setSelectionMode(QAbstractItemView::SingleSelection);
    online_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The order of the rows is part of what is saved and is changed by the move buttons, so the
    // list must not sort itself.
    online_->setSortingEnabled(false);
    place(online_, kOnline);
    online_->header()->resizeSection(0, twipsToPixels(2295, dpiX));

    label1_ = new QLabel(QStringLiteral("Description"), this);
    label1_->setObjectName(QStringLiteral("Label1"));
    place(label1_, kLabel1);
    desc_ = new QLineEdit(QStringLiteral("Online"), this);
    desc_->setObjectName(QStringLiteral("Desc"));
    place(desc_, kDesc);
    label2_ = new QLabel(QStringLiteral("Path"), this);
    label2_->setObjectName(QStringLiteral("Label2"));
    place(label2_, kLabel2);
    localDataFolder_ = new QLineEdit(this);
    localDataFolder_->setObjectName(QStringLiteral("LocalDataFolder"));
    place(localDataFolder_, kLocalDataFolder);

    getListName_ = button("GetListName", "...", kGetListName);
    getListName_->setToolTip(QStringLiteral("Browse for a File Location Path"));
    locAdd_ = button("LocAdd", "Add", kLocAdd);
    ok_ = button("OK", "Save", kOk);
    cancel_ = button("Cancel", "Cancel", kCancel);
    saveOffLine_ = button("SaveOffLine", "Save", kSaveOffLine);
    // Two Save buttons exist, each with its own handler; only one is shown at a time, and
    // prepareOffline() swaps them.
    saveOffLine_->hide();
    mvUp_ = button("MvUp", "Move Selected Up", kMvUp);
    mvDn_ = button("MvDn", "Move Selected Down", kMvDn);
    locDel_ = button("LocDel", "Delete Selected", kLocDel);

    // The controls have fixed positions and no layout, so they would not follow a change of the
    // window's size.
    setFixedSize(twipsToPixels(kInnerWidth, dpiX), twipsToPixels(kInnerHeight, dpiY));

    connect(getListName_, &QPushButton::clicked, this, &LocalLoc::browse);
    connect(locAdd_, &QPushButton::clicked, this, &LocalLoc::add);
    connect(locDel_, &QPushButton::clicked, this, &LocalLoc::deleteSelected);
    connect(mvUp_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(mvDn_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(ok_, &QPushButton::clicked, this, &LocalLoc::saveLocal);
    connect(saveOffLine_, &QPushButton::clicked, this, &LocalLoc::saveOffline);
    // Esc rejects the dialog too: Cancel and Esc both close it without saving.
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    fill(state_.LocalLocations);
}

// Converts a freshly built window, which already shows the local locations.
void LocalLoc::prepareOffline() {
    // fill() only appends, so without this the local rows would stay above the offline ones and be
    // saved with them.
    online_->clear();
    setWindowTitle(local_loc_text::kOfflineCaption);
    ok_->hide();
    ok_->setEnabled(false);
    saveOffLine_->show();
    // The box is hidden below, but add() still reads it: each row added in this mode is described
    // as "Offline", which passes the checks there.
    desc_->setText(QStringLiteral("Offline"));
    label2_->setText(QStringLiteral("Path to List file"));
    QRect path = localDataFolder_->geometry();
    // The path box grows to the left and keeps its right edge: in twips, 4275 + 2400 - 60 gives a
    // width of 6615 from 60, ending at 6675 as before. The width comes first because it needs the
    // old left edge.
    path.setWidth(path.width() + path.left() - desc_->x());
    path.moveLeft(desc_->x());
    localDataFolder_->setGeometry(path);
    label2_->move(label1_->x(), label2_->y());
    ListMode = QStringLiteral("Offline");
    label1_->hide();
    desc_->hide();
    fill(state_.OfflineLists);
}

void LocalLoc::fill(const LocationTable& table) {
    // Giving the list as parent appends the item and makes the list its owner.
    for (const Location& row : table.rows)
        new QTreeWidgetItem(online_, {row.description, row.path});
}

// Reads the rows from top to bottom, so the order on screen becomes the order in the table.
QList<Location> LocalLoc::rows() const {
    QList<Location> out;
    for (int i = 0; i < online_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = online_->topLevelItem(i);
        out.append({item->text(0), item->text(1)});
    }
    return out;
}

int LocalLoc::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = online_->selectedItems();
    return selected.isEmpty() ? -1 : online_->indexOfTopLevelItem(selected.first());
}

void LocalLoc::selectRow(int row) {
    online_->clearSelection();
    // For a row outside the list topLevelItem() gives null, and nothing stays selected.
    if (QTreeWidgetItem* item = online_->topLevelItem(row)) {
        item->setSelected(true);
        online_->setCurrentItem(item);
    }
}

// Exchanges the texts and leaves the items where they are, so the selection does not move along.
// Both rows must exist.
void LocalLoc::swapRows(int a, int b) {
    QTreeWidgetItem* x = online_->topLevelItem(a);
    QTreeWidgetItem* y = online_->topLevelItem(b);
    for (int column = 0; column < 2; ++column) {
        const QString text = x->text(column);
        x->setText(column, y->text(column));
        y->setText(column, text);
    }
}

void LocalLoc::browse() {
    if (ListMode != u"Offline") {
        // A folder is what the local mode needs, so it gets a folder picker.
        const std::optional<QString> folder =
            fileDialogs_.chooseFolder(QString(), localDataFolder_->text());
        if (!folder) return;
        // The local mode keeps folders with a final separator; one that already has it, such as
        // "/", gets no second.
        localDataFolder_->setText(folder->endsWith(u'/') ? *folder : *folder + u'/');
        return;
    }
    const std::optional<QString> file =
        fileDialogs_.openFile({QString(), localDataFolder_->text(), QStringLiteral("All Files"),
                               QStringLiteral("txt"), QString()});
    if (file) localDataFolder_->setText(*file);
}

void LocalLoc::add() {
    const QString path = localDataFolder_->text();
    // Only the length is checked here, not whether the path exists.
    if (path.size() < 3) {
        dialogs_.warning(local_loc_text::kPathTooShort);
        return;
    }
    // Trimmed, so that the listing file, the refresh and the Volume column of the hits all
    // name the location alike.
    const QString description = desc_->text().trimmed();
    // A description of blanks alone is empty after trimming and is refused, as is one such as
    // "a:b".
    bool forbidden = description.isEmpty();
    for (const QChar c : kForbidden) forbidden = forbidden || description.contains(c);
    if (forbidden) {
        dialogs_.warning(local_loc_text::kBadDescription);
        return;
    }
    // The limit is tested before the insert, so the list can reach kMaxRows but not pass it.
    if (online_->topLevelItemCount() >= LocationTable::kMaxRows) {
        dialogs_.warning(local_loc_text::kTooManyRows);
        return;
    }
    new QTreeWidgetItem(online_, {description, path});
}

void LocalLoc::deleteSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    // takeTopLevelItem() passes ownership to the caller, so the item has to be deleted here.
    delete online_->takeTopLevelItem(row);
    // Qt may select a neighbour when the current row is removed; clearing first makes the result
    // the same each time. Deleting row 3 selects row 2, and deleting row 0 selects nothing.
    online_->clearSelection();
    if (row > 0) selectRow(row - 1);
}

void LocalLoc::moveSelected(int by) {
    const int row = selectedRow();
    const int other = row + by;
    // The test of row itself is needed: with nothing selected, row is -1 and a move down gives
    // other as 0, which looks valid.
    if (row < 0 || other < 0 || other >= online_->topLevelItemCount()) return;
    swapRows(row, other);
    // The selection follows the moved text, so repeated clicks carry the same location further.
    selectRow(other);
}

void LocalLoc::saveLocal() {
    // The table is replaced before the question, so rescan_ already finds the new rows in the
    // state.
    state_.LocalLocations.rows = rows();
    state_.localLocationsGuard.savedByEditor = true;
    if (dialogs_.question(local_loc_text::kRescan)) {
        hide();
        // An empty function is allowed and simply means no refresh.
        if (rescan_) rescan_();
    }
    accept();
}

// Unlike saveLocal(), this asks nothing and starts no refresh.
void LocalLoc::saveOffline() {
    state_.OfflineLists.rows = rows();
    state_.offlineListsGuard.savedByEditor = true;
    accept();
}

}  // namespace brindle
