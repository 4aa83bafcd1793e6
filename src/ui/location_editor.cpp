#include "ui/location_editor.h"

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
    while (QFontMetrics(font).horizontalAdvance(text) > room && font.pointSizeF() > 6.5)
        font.setPointSizeF(font.pointSizeF() - 0.5);
    w->setFont(font);
}

}  // namespace

LocationEditor::LocationEditor(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
                               std::function<void()> rescan, QWidget* owner)
    : QDialog(owner),
      state_(state),
      dialogs_(dialogs),
      fileDialogs_(fileDialogs),
      rescan_(std::move(rescan)) {
    setObjectName(QStringLiteral("LocalLoc"));
    setWindowTitle(location_editor_text::kLocalCaption);
    const double dpiX = logicalDpiX(), dpiY = logicalDpiY();
    auto place = [&](QWidget* w, const DesignRect& r) {
        w->setGeometry(twipsToPixels(r.left, dpiX), twipsToPixels(r.top, dpiY),
                       twipsToPixels(r.width, dpiX), twipsToPixels(r.height, dpiY));
    };
    auto button = [&](const char* name, const char* text, const DesignRect& r) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        place(b, r);
        shrinkToFit(b, b->text(), b->width() - 8);
        return b;
    };

    table_ = new QTreeWidget(this);
    table_->setObjectName(QStringLiteral("Online"));
    table_->setColumnCount(2);
    table_->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Path")});
    table_->setRootIsDecorated(false);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(false);
    place(table_, kOnline);
    table_->header()->resizeSection(0, twipsToPixels(2295, dpiX));

    descriptionLabel_ = new QLabel(QStringLiteral("Description"), this);
    descriptionLabel_->setObjectName(QStringLiteral("Label1"));
    place(descriptionLabel_, kLabel1);
    description_ = new QLineEdit(QStringLiteral("Online"), this);
    description_->setObjectName(QStringLiteral("Desc"));
    place(description_, kDesc);
    pathLabel_ = new QLabel(QStringLiteral("Path"), this);
    pathLabel_->setObjectName(QStringLiteral("Label2"));
    place(pathLabel_, kLabel2);
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("LocalDataFolder"));
    place(path_, kLocalDataFolder);

    browseButton_ = button("GetListName", "...", kGetListName);
    browseButton_->setToolTip(QStringLiteral("Browse for a File Location Path"));
    addButton_ = button("LocAdd", "Add", kLocAdd);
    saveLocalButton_ = button("OK", "Save", kOk);
    cancelButton_ = button("Cancel", "Cancel", kCancel);
    saveOfflineButton_ = button("SaveOffLine", "Save", kSaveOffLine);
    saveOfflineButton_->hide();
    moveUpButton_ = button("MvUp", "Move Selected Up", kMvUp);
    moveDownButton_ = button("MvDn", "Move Selected Down", kMvDn);
    deleteButton_ = button("LocDel", "Delete Selected", kLocDel);

    setFixedSize(twipsToPixels(kInnerWidth, dpiX), twipsToPixels(kInnerHeight, dpiY));

    connect(browseButton_, &QPushButton::clicked, this, &LocationEditor::browse);
    connect(addButton_, &QPushButton::clicked, this, &LocationEditor::add);
    connect(deleteButton_, &QPushButton::clicked, this, &LocationEditor::deleteSelected);
    connect(moveUpButton_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(moveDownButton_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(saveLocalButton_, &QPushButton::clicked, this, &LocationEditor::saveLocal);
    connect(saveOfflineButton_, &QPushButton::clicked, this, &LocationEditor::saveOffline);
    // Esc rejects the dialog too: Cancel and Esc both close it without saving.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    fill(state_.LocalLocations);
}

void LocationEditor::prepareOffline() {
    table_->clear();
    setWindowTitle(location_editor_text::kOfflineCaption);
    saveLocalButton_->hide();
    saveLocalButton_->setEnabled(false);
    saveOfflineButton_->show();
    description_->setText(QStringLiteral("Offline"));
    pathLabel_->setText(QStringLiteral("Path to List file"));
    QRect path = path_->geometry();
    path.setWidth(path.width() + path.left() - description_->x());
    path.moveLeft(description_->x());
    path_->setGeometry(path);
    pathLabel_->move(descriptionLabel_->x(), pathLabel_->y());
    listMode_ = ListMode::Offline;
    descriptionLabel_->hide();
    description_->hide();
    fill(state_.OfflineLists);
}

void LocationEditor::fill(const LocationTable& table) {
    for (const Location& row : table.rows) new QTreeWidgetItem(table_, {row.description, row.path});
}

QList<Location> LocationEditor::rows() const {
    QList<Location> out;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = table_->topLevelItem(i);
        out.append({item->text(0), item->text(1)});
    }
    return out;
}

int LocationEditor::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = table_->selectedItems();
    return selected.isEmpty() ? -1 : table_->indexOfTopLevelItem(selected.first());
}

void LocationEditor::selectRow(int row) {
    table_->clearSelection();
    if (QTreeWidgetItem* item = table_->topLevelItem(row)) {
        item->setSelected(true);
        table_->setCurrentItem(item);
    }
}

void LocationEditor::swapRows(int a, int b) {
    QTreeWidgetItem* x = table_->topLevelItem(a);
    QTreeWidgetItem* y = table_->topLevelItem(b);
    for (int column = 0; column < 2; ++column) {
        const QString text = x->text(column);
        x->setText(column, y->text(column));
        y->setText(column, text);
    }
}

void LocationEditor::browse() {
    if (listMode_ != ListMode::Offline) {
        // A folder is what the local mode needs, so it gets a folder picker.
        const std::optional<QString> folder = fileDialogs_.chooseFolder(QString(), path_->text());
        if (!folder) return;
        path_->setText(folder->endsWith(u'/') ? *folder : *folder + u'/');
        return;
    }
    const std::optional<QString> file = fileDialogs_.openFile(
        {QString(), path_->text(), QStringLiteral("All Files"), QStringLiteral("txt"), QString()});
    if (file) path_->setText(*file);
}

void LocationEditor::add() {
    const QString path = path_->text();
    if (path.size() < 3) {
        dialogs_.warning(location_editor_text::kPathTooShort);
        return;
    }
    // Trimmed, so that the listing file, the refresh and the Volume column of the hits all
    // name the location alike.
    const QString description = description_->text().trimmed();
    bool forbidden = description.isEmpty();
    for (const QChar c : kForbidden) forbidden = forbidden || description.contains(c);
    if (forbidden) {
        dialogs_.warning(location_editor_text::kBadDescription);
        return;
    }
    if (table_->topLevelItemCount() >= LocationTable::kMaxRows) {
        dialogs_.warning(location_editor_text::kTooManyRows);
        return;
    }
    new QTreeWidgetItem(table_, {description, path});
}

void LocationEditor::deleteSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    delete table_->takeTopLevelItem(row);
    table_->clearSelection();
    if (row > 0) selectRow(row - 1);
}

void LocationEditor::moveSelected(int by) {
    const int row = selectedRow();
    const int other = row + by;
    if (row < 0 || other < 0 || other >= table_->topLevelItemCount()) return;
    swapRows(row, other);
    selectRow(other);
}

void LocationEditor::saveLocal() {
    state_.LocalLocations.rows = rows();
    state_.localLocationsGuard.savedByEditor = true;
    if (dialogs_.question(location_editor_text::kRescan)) {
        hide();
        if (rescan_) rescan_();
    }
    accept();
}

void LocationEditor::saveOffline() {
    state_.OfflineLists.rows = rows();
    state_.offlineListsGuard.savedByEditor = true;
    accept();
}

}  // namespace brindle
