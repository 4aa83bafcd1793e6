/*
 * Lets the user edit a group of settings and writes them to the application state only on OK. Two
 * tables drive the dialog: for each entry the constructor looks up the setting's row, creates a
 * text box or check box from its current value and remembers the pair. The browse buttons change
 * box texts and nothing else. accept() checks the join date and the data folder, then runs through
 * the remembered pairs to store the rest and emits settingsChanged().
 */
#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <vector>

#include "core/app_state.h"
#include "core/setting_values.h"
#include "core/settings_table.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/file_rules.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"

namespace brindle {

namespace {

// The settings the dialog shows, top to bottom: the label above each text box (with the access
// key that moves to the box), and the box's object name.
struct OptionsField {
    const char* key;
    const char* label;
    const char* fieldName;
};
// The order here is the order on screen. Each key must have a row in the settings table, since the
// constructor uses the looked-up row without a test, and the object names are what field()
// searches for.
constexpr OptionsField kFields[] = {
    {settings_keys::kLocalFolder, "&Local Data Folder:", "LocalDataFolder"},
    {settings_keys::kTextFile, "List &File:", "LocalFile"},
    {settings_keys::kArchiveFile, "Update &Archive Name:", "RemoteFile"},
    {settings_keys::kWebServer, "Update &Server:", "Server"},
    {settings_keys::kNickName, "&Nickname:", "Nic"},
    {settings_keys::kJoinDate, "First &Run Date:", "JoinD"},
    {settings_keys::kEnqueueCommand, "&Enqueue Command:", "EnqueueCmd"},
};

// The switches below the text boxes: a check box each, with its text and object name.
constexpr OptionsField kSwitches[] = {
    {settings_keys::kSearchAsYouType, "Search As &You Type", "SearchAsYouType"},
    {settings_keys::kIgnoreAccents, "&Ignore Accents", "IgnoreAccents"},
};

// "~" and "~/..." name the home folder, as a shell reads them; "~user" is left as typed.
QString withHomeExpanded(const QString& folder) {
    // Only the "~" is cut off, so with the home folder /home/me "~/music" becomes "/home/me/music"
    // and a lone "~" becomes "/home/me".
    if (folder == u"~" || folder.startsWith(u"~/")) return QDir::homePath() + folder.sliced(1);
    return folder;
}

// A folder text as LocalFolder keeps it: ending with the separator.
QString withSeparator(QString folder) {
    // An empty text would turn into "/", the root folder, so accept() replaces an empty folder
    // before calling this.
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

}  // namespace

OptionsDialog::OptionsDialog(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
                             const Locale& locale, QString defaultDataFolder, QWidget* owner)
    : QDialog(owner),
      state_(state),
      dialogs_(dialogs),
      fileDialogs_(fileDialogs),
      locale_(locale),
      defaultDataFolder_(std::move(defaultDataFolder)) {
    setObjectName(QStringLiteral("ListOptions"));
    setWindowTitle(caption());
    setModal(true);

    auto* grid = new QGridLayout(this);
    int row = 0;
    // Each setting takes two grid rows, the label and below it the box. The seven settings fill
    // rows 0 to 13, so the switches start at row 14. The box stays in column 0, which leaves
    // column 1 free for a browse button.
    for (const OptionsField& shown : kFields) {
        const SettingRow* setting = settingRow(shown.key);
        auto* caption = new QLabel(QString::fromLatin1(shown.label), this);
        auto* box = new QLineEdit(setting->get(state, locale), this);
        box->setObjectName(QString::fromLatin1(shown.fieldName));
        box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 48);
        caption->setBuddy(box);
        grid->addWidget(caption, row++, 0, 1, 2);
        grid->addWidget(box, row++, 0);
        boxes_.push_back({setting, box});
    }
    // Found by object name, so these lookups must follow the loop that creates the boxes.
    dataFolder_ = field("LocalDataFolder");
    listFile_ = field("LocalFile");
    joinDate_ = field("JoinD");
    nickName_ = field("Nic");
    // Places a browse button beside a box by asking the grid for the box's row: row 1 for the data
    // folder, row 3 for the list file. Reordering kFields therefore needs no change here.
    auto addBrowse = [&](QLineEdit* box, const char* name) {
        auto* browse = new QPushButton(QStringLiteral("..."), this);
        browse->setObjectName(QString::fromLatin1(name));
        browse->setAutoDefault(false);
        const int at = grid->indexOf(box);
        int r = 0, c = 0, rs = 0, cs = 0;
        grid->getItemPosition(at, &r, &c, &rs, &cs);
        grid->addWidget(browse, r, 1);
        return browse;
    };
    QPushButton* getLocalFolder = addBrowse(dataFolder_, "GetLocalFolder");
    QPushButton* getListName = addBrowse(listFile_, "GetListName");
    QLineEdit* enqueue = field("EnqueueCmd");
    enqueue->setPlaceholderText(QStringLiteral("media player and options, e.g. audacious -e"));
    enqueue->setToolTip(
        QStringLiteral("Audio files are enqueued by starting this command, without a shell, "
                       "with the file's path added at the end. Double quotes group words into "
                       "one argument (\"two words\"); single quotes are taken as they stand."));

    for (const OptionsField& shown : kSwitches) {
        const SettingRow* setting = settingRow(shown.key);
        auto* box = new QCheckBox(QString::fromLatin1(shown.label), this);
        box->setObjectName(QString::fromLatin1(shown.fieldName));
        // A stored value that does not parse as a switch shows as unchecked.
        box->setChecked(parseSwitch(setting->get(state, locale)).value_or(false));
        grid->addWidget(box, row++, 0, 1, 2);
        switches_.push_back({setting, box});
    }
    // Relies on the search-as-you-type entry standing first in kSwitches.
    searchAsYouType_ = switches_.front().second;
    searchAsYouType_->setToolTip(
        QStringLiteral("Hits are listed while you type, as soon as every listing has its search "
                       "index; Find always searches."));
    switchBox("IgnoreAccents")
        ->setToolTip(QString::fromUtf8(
            "Find letters with accents where the words have none, and the other way round: e "
            "finds \u00E9, \u00E8, \u00EA and \u00EB, and \u00E9 finds e."));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    // Enter in a text box presses this button; the others give up autoDefault so that they cannot
    // take its place.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 0, 1, 2);

    connect(ok, &QPushButton::clicked, this, &OptionsDialog::accept);
    // Esc and the close box end in reject() as well.
    connect(cancel, &QPushButton::clicked, this, &OptionsDialog::reject);
    connect(getListName, &QPushButton::clicked, this, &OptionsDialog::browseListFile);
    connect(getLocalFolder, &QPushButton::clicked, this, &OptionsDialog::browseDataFolder);
}

// Gives null for a name that no text box bears. The constructor's callers use the result directly,
// so the names they pass must match kFields.
QLineEdit* OptionsDialog::field(const char* name) const {
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

QCheckBox* OptionsDialog::switchBox(const char* name) const {
    return findChild<QCheckBox*>(QString::fromLatin1(name));
}

// One choice sets two boxes: picking /data/lists/all.txt puts "all.txt" in the list file box and
// "/data/lists/" in the data folder box.
void OptionsDialog::browseListFile() {
    FileDialogs::OpenFile request;
    request.caption = QStringLiteral("List File");
    request.initialFolder = dataFolder_->text();
    request.presetName = listFile_->text();
    request.defaultSuffix = QStringLiteral("txt");
    request.filter = QStringLiteral("Listing files (*.txt);;All files (*)");
    const std::optional<QString> chosen = fileDialogs_.openFile(request);
    if (!chosen) return;
    // The folder is the chosen file's own; cutting the path at the first occurrence of the
    // name would go wrong for a folder whose name holds the file's name (/x/a.txt/a.txt).
    const QFileInfo file(*chosen);
    listFile_->setText(file.fileName());
    dataFolder_->setText(withSeparator(file.absolutePath()));
}

void OptionsDialog::browseDataFolder() {
    const std::optional<QString> chosen =
        fileDialogs_.chooseFolder(QStringLiteral("Local Data Folder"), dataFolder_->text());
    if (!chosen) return;
    dataFolder_->setText(withSeparator(*chosen));
}

// Overrides the dialog's own accept so that a refused value keeps the window open: the early
// returns never reach QDialog::accept(), and the user can correct the text.
void OptionsDialog::accept() {
    // The date is checked first, then the data folder; nothing is taken over until both pass,
    // so that a refused value cannot outlive a Cancel.
    const DateTime oldJoinDate = state_.JoinDate;
    // Parsing and storing are one step, so a valid date is in the state at once. That is why the
    // old one was copied first.
    if (!settingRow(settings_keys::kJoinDate)->set(state_, joinDate_->text(), locale_)) {
        dialogs_.warning(options_dialog_text::kBadJoinDate.toString());
        return;
    }
    QString folder = withHomeExpanded(dataFolder_->text());
    // An empty box means the default folder, which is created if needed so that the check below
    // can find it.
    if (folder.isEmpty()) {
        folder = defaultDataFolder_;
        QDir().mkpath(folder);
    }
    folder = withSeparator(folder);
    if (!isUsableDataFolder(folder)) {
        // The date is the only value written so far; putting it back leaves the state as it was
        // when the dialog opened.
        state_.JoinDate = oldJoinDate;
        dialogs_.warning(options_dialog_text::kBadDataFolder.toString());
        return;
    }
    state_.NickName = nickName_->text();
    state_.LocalFolder = folder;
    for (const auto& [setting, box] : boxes_) {
        // These three are already stored. Setting the data folder again from its box would replace
        // the expanded path with the raw text, such as "~/music".
        if (box != joinDate_ && box != nickName_ && box != dataFolder_)
            setting->set(state_, box->text(), locale_);
    }
    for (const auto& [setting, box] : switches_)
        setting->set(state_, box->isChecked() ? QStringLiteral("1") : QStringLiteral("0"), locale_);
    // Emitted after the last setting is stored, so a directly connected slot sees the complete new
    // state, and before the dialog closes.
    emit settingsChanged();
    QDialog::accept();
}

}  // namespace brindle
