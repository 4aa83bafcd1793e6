/*
 * Edits the program's settings in a modal form. The constructor fills one line edit for each
 * setting from the state; from then on the user and the two browse handlers change only those
 * boxes. accept() reads the boxes back into the state, checking the date and the data folder on
 * the way, and closes the window only if both pass. Cancel goes to reject() and never reads the
 * boxes.
 */
#include "ui/list_options.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/app_state.h"
#include "platform/dialogs.h"
#include "platform/file_dialogs.h"
#include "platform/file_rules.h"
#include "platform/locale_format.h"

namespace brindle {

namespace {

// A folder text as LocalFolder keeps it: ending with the separator.
QString withSeparator(QString folder) {
    // An empty text would become "/", the root folder, which is why accept() puts in the default
    // folder before it calls this.
    if (!folder.endsWith(u'/')) folder += u'/';
    return folder;
}

}  // namespace

ListOptions::ListOptions(AppState& state, Dialogs& dialogs, FileDialogs& fileDialogs,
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
    // Each field takes two grid rows: the label across both columns, then the box with its
    // optional browse button beside it. row is advanced past both, so the fields stack in the
    // order of the calls and the OK and Cancel row lands below the last one.
    auto addField = [&](const char* name, const char* label, const QString& value,
                        QPushButton** browse = nullptr, const char* browseName = nullptr) {
        auto* caption = new QLabel(QString::fromLatin1(label), this);
        auto* box = new QLineEdit(value, this);
        box->setObjectName(QString::fromLatin1(name));
        box->setMinimumWidth(box->fontMetrics().averageCharWidth() * 48);
        caption->setBuddy(box);
        grid->addWidget(caption, row++, 0, 1, 2);
        grid->addWidget(box, row, 0);
        // The new button is handed back through browse, because its signal can be connected only
        // after the fields are made.
        if (browse) {
            *browse = new QPushButton(QStringLiteral("..."), this);
            (*browse)->setObjectName(QString::fromLatin1(browseName));
            (*browse)->setAutoDefault(false);
            grid->addWidget(*browse, row, 1);
        }
        ++row;
        return box;
    };
    QPushButton* getLocalFolder = nullptr;
    QPushButton* getListName = nullptr;
    localDataFolder_ = addField("LocalDataFolder", "Local Data Folder:", state.LocalFolder,
                                &getLocalFolder, "GetLocalFolder");
    localFile_ = addField("LocalFile", "List File:", state.TextFile, &getListName, "GetListName");
    remoteFile_ = addField("RemoteFile", "Update Archive Name:", state.ArchiveFile);
    server_ = addField("Server", "Update Server:", state.WebServer);
    nic_ = addField("Nic", "Nickname:", state.NickName);
    // The date is shown as text in the locale's format; accept() parses it with the same locale
    // object.
    joinD_ = addField("JoinD", "First Run Date:", locale.generalDate(state.JoinDate));
    enqueue_ = addField("EnqueueCmd", "Enqueue Command:", state.EnqueueCommand);
    enqueue_->setPlaceholderText(QStringLiteral("media player and options, e.g. audacious -e"));
    enqueue_->setToolTip(
        QStringLiteral("Audio files are enqueued by starting this command with the file's path "
                       "added at the end. Quote an argument that holds blanks."));

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKButton"));
    // Enter presses OK. The other buttons have autoDefault off, since a dialog would otherwise
    // make one of them the default while it has the focus.
    ok->setDefault(true);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    cancel->setAutoDefault(false);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, row, 0, 1, 2);

    connect(ok, &QPushButton::clicked, this, &ListOptions::accept);
    // Esc and the close box end in reject() as well.
    connect(cancel, &QPushButton::clicked, this, &ListOptions::reject);
    connect(getListName, &QPushButton::clicked, this, &ListOptions::browseListFile);
    connect(getLocalFolder, &QPushButton::clicked, this, &ListOptions::browseDataFolder);
}

QLineEdit* ListOptions::field(const char* name) const {
    // Finds a box by the object name that addField() gave it, such as "Nic"; a name that no box
    // has gives null.
    return findChild<QLineEdit*>(QString::fromLatin1(name));
}

void ListOptions::browseListFile() {
    FileDialogs::OpenFile request;
    request.caption = QStringLiteral("List File");
    request.initialFolder = localDataFolder_->text();
    request.presetName = localFile_->text();
    request.defaultSuffix = QStringLiteral("txt");
    request.filter = QStringLiteral("Listing files (*.txt);;All files (*)");
    const std::optional<QString> chosen = fileDialogs_.openFile(request);
    // A cancelled dialog leaves both boxes as they were.
    if (!chosen) return;
    // The folder is the chosen file's own; cutting the path at the first occurrence of the
    // name would go wrong for a folder whose name holds the file's name (/x/a.txt/a.txt).
    const QFileInfo file(*chosen);
    // One choice sets two boxes: /data/lists/a.txt gives "a.txt" here and "/data/lists/" as the
    // data folder.
    localFile_->setText(file.fileName());
    localDataFolder_->setText(withSeparator(file.absolutePath()));
}

void ListOptions::browseDataFolder() {
    const std::optional<QString> chosen =
        fileDialogs_.chooseFolder(QStringLiteral("Local Data Folder"), localDataFolder_->text());
    if (!chosen) return;
    localDataFolder_->setText(withSeparator(*chosen));
}

void ListOptions::accept() {
    // The date is parsed before anything is stored, so a date that cannot be read leaves the state
    // untouched. Returning without QDialog::accept() keeps the window open for a correction.
    const std::optional<DateTime> joined = locale_.parseGeneralDate(joinD_->text());
    if (!joined) {
        dialogs_.message(list_options_text::kBadJoinDate.toString());
        return;
    }
    state_.JoinDate = *joined;
    state_.NickName = nic_->text();
    state_.LocalFolder = localDataFolder_->text();
    // An emptied box means the default folder, which is created here, missing parents included, so
    // that it can exist before the check below.
    if (state_.LocalFolder.isEmpty()) {
        state_.LocalFolder = defaultDataFolder_;
        QDir().mkpath(state_.LocalFolder);
    }
    // The box is free text and may lack the final separator, so it is added here, whichever way
    // the folder came.
    state_.LocalFolder = withSeparator(state_.LocalFolder);
    if (!isUsableDataFolder(state_.LocalFolder)) {
        dialogs_.message(list_options_text::kBadDataFolder.toString());
        return;
    }
    state_.TextFile = localFile_->text();
    state_.ArchiveFile = remoteFile_->text();
    state_.WebServer = server_->text();
    state_.EnqueueCommand = enqueue_->text();
    // Only here does the dialog close, with the result Accepted.
    QDialog::accept();
}

}  // namespace brindle
