/*
 * Shows one location table as a flat two-column list and writes it back to the application state
 * when the user saves. The constructor builds the controls and loads the local locations;
 * prepareOffline() then swaps in the offline lists and must run before the user starts editing,
 * since it discards the rows shown. Typed text, from the boxes or from a cell edited in place,
 * passes through checked() before it reaches the list. The list itself is the working copy:
 * showRow() writes a location into an item, rowOf() reads it back, and state_ stays untouched
 * until one of the two save methods replaces its rows.
 */
#include "ui/location_editor.h"

#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/app_state.h"
#include "indexing/location_rules.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "ui/search_form_layout.h"

namespace brindle {

namespace location_editor_text {

QString badDescription() {
    return QStringLiteral("Description must not be left blank or contain the characters ") +
           location_rules::kForbiddenCharacters;
}

// The limit is filled in from longestDescriptionBytes(), so the message follows the rule when that
// changes.
QString descriptionTooLong() {
    return QStringLiteral(
               "Description is too long: it names the location's listing file, and a file name "
               "holds at most 255 bytes. Keep it to %1 letters from A to Z (fewer with other "
               "letters, which take two or more bytes each).")
        .arg(longestDescriptionBytes());
}

}  // namespace location_editor_text

namespace {

// The window's first size: the design's inner area, 7845 by 4890 twips, or what its controls
// need in the desktop's font if that is more.
constexpr double kInnerWidth = 7845, kInnerHeight = 4890;
// In twips, 1440 to the inch: at 96 dots per inch 2295 of them make 153 pixels.
constexpr double kDescriptionColumnWidth = 2295;

// The description a row holds; the first column shows the file's name in the offline mode.
constexpr int kDescriptionRole = Qt::UserRole;

}  // namespace

// Edits a cell in place and hands the text to the editor's checks instead of storing it as it
// stands. In the offline mode the first column, the file's name, follows the path.
class LocationEditor::RowEditDelegate : public QStyledItemDelegate {
public:
    // The editor is the delegate's parent and deletes it, since a Qt view does not take ownership
    // of the delegate it is given.
    explicit RowEditDelegate(LocationEditor& editor)
        : QStyledItemDelegate(&editor), editor_(editor) {}

    // Returning null keeps a cell closed to editing. It is needed for the file name column because
    // appendRow() makes the whole item editable, not single columns.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        if (index.column() == 0 && editor_.listMode_ == ListMode::Offline) return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
    // The box is filled from the stored row, not from the text on display. The model row serves as
    // top-level index, which holds because the list has no child items.
    void setEditorData(QWidget* widget, const QModelIndex& index) const override {
        auto* box = qobject_cast<QLineEdit*>(widget);
        const QTreeWidgetItem* item = editor_.table_->topLevelItem(index.row());
        if (!box || !item) return QStyledItemDelegate::setEditorData(widget, index);
        const Location row = editor_.rowOf(item);
        box->setText(index.column() == 0 ? row.description : row.path);
    }
    // The model parameter is left unused on purpose: editRow() decides whether the text is stored,
    // and a refused text leaves the cell with its old value.
    void setModelData(QWidget* widget, QAbstractItemModel*,
                      const QModelIndex& index) const override {
        if (auto* box = qobject_cast<QLineEdit*>(widget))
            editor_.editRow(index.row(), index.column(), box->text());
    }

private:
    LocationEditor& editor_;
};

// Ends with a filled list in the local mode, so a caller that wants the local locations needs no
// further call. The table must exist before the delegate and fill() use it.
LocationEditor::LocationEditor(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
                               std::function<void()> rescan, QWidget* owner)
    : QDialog(owner),
      state_(state),
      dialogs_(dialogs),
      fileDialogs_(fileDialogs),
      rescan_(std::move(rescan)) {
    setObjectName(QStringLiteral("LocalLoc"));
    setWindowTitle(location_editor_text::kLocalCaption);
    setSizeGripEnabled(true);
    auto button = [this](const char* name, const char* text) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        b->setObjectName(QString::fromLatin1(name));
        // Enter belongs to the boxes (it adds) and to the list's editor, not to a button.
        b->setAutoDefault(false);
        return b;
    };

    table_ = new QTreeWidget(this);
    table_->setObjectName(QStringLiteral("Online"));
    table_->setColumnCount(2);
    table_->setHeaderLabels({QStringLiteral("Description"), QStringLiteral("Path")});
    table_->setRootIsDecorated(false);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    table_->setItemDelegate(new RowEditDelegate(*this));
    // The order of the rows is data that the user sets with the move buttons and rows() saves from
    // top to bottom; sorting would overwrite it.
    table_->setSortingEnabled(false);
    table_->header()->resizeSection(0, twipsToPixels(kDescriptionColumnWidth, logicalDpiX()));

    descriptionLabel_ = new QLabel(QStringLiteral("&Description"), this);
    descriptionLabel_->setObjectName(QStringLiteral("Label1"));
    description_ = new QLineEdit(QStringLiteral("Online"), this);
    description_->setObjectName(QStringLiteral("Desc"));
    descriptionLabel_->setBuddy(description_);
    pathLabel_ = new QLabel(QStringLiteral("&Path"), this);
    pathLabel_->setObjectName(QStringLiteral("Label2"));
    path_ = new QLineEdit(this);
    path_->setObjectName(QStringLiteral("LocalDataFolder"));
    pathLabel_->setBuddy(path_);

    browseButton_ = button("GetListName", "...");
    browseButton_->setToolTip(QStringLiteral("Browse for a File Location Path"));
    const QFontMetrics metrics = browseButton_->fontMetrics();
    // A fixed width of the dots plus two font heights keeps the button narrow in whatever font the
    // desktop uses.
    browseButton_->setFixedWidth(metrics.horizontalAdvance(QStringLiteral("...")) +
                                 2 * metrics.height());
    addButton_ = button("LocAdd", "&Add");
    saveLocalButton_ = button("OK", "&Save");
    saveOfflineButton_ = button("SaveOffLine", "&Save");
    // Both Save buttons exist from the start, each tied to its own save method; prepareOffline()
    // exchanges which one is visible.
    saveOfflineButton_->hide();
    cancelButton_ = button("Cancel", "&Cancel");
    moveUpButton_ = button("MvUp", "Move Selected &Up");
    moveDownButton_ = button("MvDn", "Move Selected Dow&n");
    deleteButton_ = button("LocDel", "D&elete Selected");

    boxes_ = new QGridLayout;
    boxes_->addWidget(descriptionLabel_, 0, 0);
    boxes_->addWidget(pathLabel_, 0, 1);
    boxes_->addWidget(description_, 1, 0);
    boxes_->addWidget(path_, 1, 1);
    boxes_->addWidget(browseButton_, 1, 2);
    boxes_->addWidget(addButton_, 1, 3);
    boxes_->setColumnStretch(0, 1);
    boxes_->setColumnStretch(1, 2);
    // The row's buttons on the left, the window's on the right, in the same order in both
    // modes (one of the two Save buttons is hidden).
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(moveUpButton_);
    buttons->addWidget(moveDownButton_);
    buttons->addWidget(deleteButton_);
    buttons->addStretch(1);
    buttons->addWidget(saveLocalButton_);
    buttons->addWidget(saveOfflineButton_);
    buttons->addWidget(cancelButton_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table_, 1);
    layout->addLayout(boxes_);
    layout->addLayout(buttons);

    // At 96 dots per inch the design size is 523 by 326 pixels. expandedTo() takes the larger
    // value for width and height separately, so one may come from the design and the other from
    // the controls.
    resize(
        QSize(twipsToPixels(kInnerWidth, logicalDpiX()), twipsToPixels(kInnerHeight, logicalDpiY()))
            .expandedTo(sizeHint()));

    connect(browseButton_, &QPushButton::clicked, this, &LocationEditor::browse);
    connect(addButton_, &QPushButton::clicked, this, &LocationEditor::add);
    connect(description_, &QLineEdit::returnPressed, this, &LocationEditor::add);
    connect(path_, &QLineEdit::returnPressed, this, &LocationEditor::add);
    connect(deleteButton_, &QPushButton::clicked, this, &LocationEditor::deleteSelected);
    connect(moveUpButton_, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(moveDownButton_, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(saveLocalButton_, &QPushButton::clicked, this, &LocationEditor::saveLocal);
    connect(saveOfflineButton_, &QPushButton::clicked, this, &LocationEditor::saveOffline);
    // Esc rejects the dialog too: Cancel and Esc both close it without saving.
    connect(cancelButton_, &QPushButton::clicked, this, &QDialog::reject);

    fill(state_.LocalLocations);
}

// Turns a freshly built local editor into the offline one. The rows loaded by the constructor are
// cleared first, because fill() only appends and would otherwise mix both tables.
void LocationEditor::prepareOffline() {
    table_->clear();
    setWindowTitle(location_editor_text::kOfflineCaption);
    saveLocalButton_->hide();
    saveLocalButton_->setEnabled(false);
    saveOfflineButton_->show();
    // The box gets hidden below but stays in use: add() still reads the description from it, so
    // each row added in this mode is stored as "Offline".
    description_->setText(QStringLiteral("Offline"));
    pathLabel_->setText(QStringLiteral("&Path to List file"));
    // The path box takes the description's place: every offline row is described "Offline",
    // so the list names each by its file instead.
    table_->setHeaderLabels({QStringLiteral("List file"), QStringLiteral("Path")});
    // Both widgets leave column 1 and come back at column 0 spanning two columns, so the path gets
    // the full width while the browse and Add buttons stay in columns 2 and 3.
    boxes_->removeWidget(pathLabel_);
    boxes_->removeWidget(path_);
    boxes_->addWidget(pathLabel_, 0, 0, 1, 2);
    boxes_->addWidget(path_, 1, 0, 1, 2);
    // Has to be set before fill(): showRow() looks at the mode to choose the first column's text,
    // and would show descriptions instead of file names.
    listMode_ = ListMode::Offline;
    descriptionLabel_->hide();
    description_->hide();
    fill(state_.OfflineLists);
}

void LocationEditor::fill(const LocationTable& table) {
    for (const Location& row : table.rows) appendRow(row);
}

// Constructing the item with the table as parent appends it at the end and gives the table
// ownership. The editable flag is added because tree items lack it by default, and the edit
// triggers would have no effect without it.
void LocationEditor::appendRow(const Location& row) {
    auto* item = new QTreeWidgetItem(table_);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    showRow(item, row);
}

// Stores the description under its own role, apart from the visible text, so the offline mode can
// show something else without losing it. There "/lists/disc1.txt" appears as "disc1.txt", while
// "/lists/", which has no file name, appears as the whole path.
void LocationEditor::showRow(QTreeWidgetItem* item, const Location& row) const {
    item->setData(0, kDescriptionRole, row.description);
    if (listMode_ == ListMode::Offline) {
        const QString name = QFileInfo(row.path).fileName();
        item->setText(0, name.isEmpty() ? row.path : name);
    } else {
        item->setText(0, row.description);
    }
    item->setText(1, row.path);
}

// The inverse of showRow(). It takes the description from the role and not from column 0, whose
// text in the offline mode is only a file name.
Location LocationEditor::rowOf(const QTreeWidgetItem* item) const {
    return {item->data(0, kDescriptionRole).toString(), item->text(1)};
}

QList<Location> LocationEditor::rows() const {
    QList<Location> out;
    for (int i = 0; i < table_->topLevelItemCount(); ++i)
        out.append(rowOf(table_->topLevelItem(i)));
    return out;
}

int LocationEditor::selectedRow() const {
    const QList<QTreeWidgetItem*> selected = table_->selectedItems();
    return selected.isEmpty() ? -1 : table_->indexOfTopLevelItem(selected.first());
}

// An index outside the list, such as -1, just clears the selection. The item is also made current
// so that the keyboard carries on from it.
void LocationEditor::selectRow(int row) {
    table_->clearSelection();
    if (QTreeWidgetItem* item = table_->topLevelItem(row)) {
        item->setSelected(true);
        table_->setCurrentItem(item);
    }
}

// Exchanges the contents and leaves the items where they are. Both indexes must be valid, which
// moveSelected() checks beforehand. The first row is copied before it is overwritten, or both
// items would end up with the second row's values.
void LocationEditor::swapRows(int a, int b) {
    QTreeWidgetItem* x = table_->topLevelItem(a);
    QTreeWidgetItem* y = table_->topLevelItem(b);
    const Location first = rowOf(x);
    showRow(x, rowOf(y));
    showRow(y, first);
}

// The gate for add() and editRow(): it returns the row to store, or warns once and returns
// nothing. Trimming applies to the description alone, so " Music " becomes "Music" while the path
// is kept as typed.
std::optional<Location> LocationEditor::checked(const QString& description, const QString& path) {
    // Trimmed, so that the listing file, the refresh and the Volume column of the hits all
    // name the location alike.
    const Location row{description.trimmed(), path};
    switch (checkLocation(row)) {
        case LocationRefusal::None:
            return row;
        case LocationRefusal::PathTooShort:
            dialogs_.warning(location_editor_text::kPathTooShort);
            break;
        case LocationRefusal::BadDescription:
            dialogs_.warning(location_editor_text::badDescription());
            break;
        case LocationRefusal::DescriptionTooLong:
            dialogs_.warning(location_editor_text::descriptionTooLong());
            break;
    }
    return std::nullopt;
}

// The new text is combined with the row's other, stored value, and the pair is checked as a whole.
// On refusal the item is not touched.
void LocationEditor::editRow(int row, int column, const QString& text) {
    QTreeWidgetItem* item = table_->topLevelItem(row);
    if (!item) return;
    const Location old = rowOf(item);
    const std::optional<Location> edited =
        column == 0 ? checked(text, old.path) : checked(old.description, text);
    if (edited) showRow(item, *edited);
}

// Fills the path box only; the list changes when the user then presses Add. A cancelled picker
// leaves the box as it was.
void LocationEditor::browse() {
    if (listMode_ != ListMode::Offline) {
        // A folder is what the local mode needs, so it gets a folder picker.
        const std::optional<QString> folder = fileDialogs_.chooseFolder(QString(), path_->text());
        if (!folder) return;
        // Folder paths are given a trailing slash: "/music" becomes "/music/", and "/" stays as it
        // is.
        path_->setText(folder->endsWith(u'/') ? *folder : *folder + u'/');
        return;
    }
    const std::optional<QString> file = fileDialogs_.openFile(
        {QString(), path_->text(), QStringLiteral("All Files"), QStringLiteral("txt"), QString()});
    if (file) path_->setText(*file);
}

// The row's own checks come before the one for room, so a bad row in a full list gets the message
// about its text. The boxes keep their contents after adding, ready for a similar row.
void LocationEditor::add() {
    const std::optional<Location> row = checked(description_->text(), path_->text());
    if (!row) return;
    if (!tableHasRoom(table_->topLevelItemCount())) {
        dialogs_.warning(location_editor_text::kTooManyRows);
        return;
    }
    appendRow(*row);
}

void LocationEditor::deleteSelected() {
    const int row = selectedRow();
    if (row < 0) return;
    // takeTopLevelItem() hands the item over to the caller, so it has to be deleted here.
    delete table_->takeTopLevelItem(row);
    table_->clearSelection();
    // The row above is selected next: deleting row 2 selects row 1. After row 0 goes nothing is
    // selected, and another click does nothing until the user picks a row.
    if (row > 0) selectRow(row - 1);
}

void LocationEditor::moveSelected(int by) {
    const int row = selectedRow();
    const int other = row + by;
    // The test on row is needed beside those on other: with nothing selected, row is -1, and
    // moving down gives other = 0, which looks like a valid target.
    if (row < 0 || other < 0 || other >= table_->topLevelItemCount()) return;
    swapRows(row, other);
    // The selection follows the moved contents, so repeated clicks carry the same location
    // further.
    selectRow(other);
}

// The table is stored and marked before the question, so answering No skips the rescan but still
// saves, and a rescan starts with the new rows already in the state.
void LocationEditor::saveLocal() {
    state_.LocalLocations.rows = rows();
    state_.localLocationsGuard.savedByEditor = true;
    if (dialogs_.question(location_editor_text::kRescan)) {
        hide();
        if (rescan_) rescan_();
    }
    // Reached only when the rescan has returned, so the dialog object must stay alive, though
    // hidden, for as long as that runs.
    accept();
}

// Works like saveLocal() on the other table, without offering a rescan.
void LocationEditor::saveOffline() {
    state_.OfflineLists.rows = rows();
    state_.offlineListsGuard.savedByEditor = true;
    accept();
}

}  // namespace brindle
