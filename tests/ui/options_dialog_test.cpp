#include "ui/options_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "core/app_state.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_file_dialogs.h"
#include "ui/modal_watch.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

class OptionsDialogTest : public ::testing::Test {
protected:
    // The state is complete before the dialog is built, because the tests read the boxes without
    // showing the dialog first. The folder "data" is made on disk, since OK refuses a typed folder
    // that is not there. The folder "default" is just a name at this point, so a test can see the
    // dialog create it.
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // null options pointer.
        ASSERT_TRUE(dir.isValid());
        state.LocalFolder = folder("data");
        ASSERT_TRUE(QDir().mkpath(state.LocalFolder));
        state.TextFile = QStringLiteral("main.txt");
        state.ArchiveFile = QStringLiteral("main.zip");
        state.WebServer = QStringLiteral("updates.example");
        state.NickName = QStringLiteral("nick");
        state.JoinDate = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
        state.EnqueueCommand = QStringLiteral("audacious -e");
        options = std::make_unique<OptionsDialog>(state, dialogs, files, locale, folder("default"),
                                                  nullptr);
    }

    // Builds a path with the closing separator the dialog stores: for a scratch folder /tmp/x,
    // "data" gives /tmp/x/data/. Nothing is created on disk.
    QString folder(const char* name) const {
        return dir.filePath(QString::fromLatin1(name)) + u'/';
    }
    QString text(const char* field) const { return options->field(field)->text(); }
    // setText replaces the whole content of the box, so a test need not clear it first.
    void type(const char* field, const QString& value) { options->field(field)->setText(value); }
    // Finds the button by its object name, so the name passed must match one in the dialog. The
    // click is handled before this returns, and the state can be compared right after it.
    void press(const char* button) {
        QTest::mouseClick(options->findChild<QPushButton*>(QString::fromLatin1(button)),
                          Qt::LeftButton);
    }

    QTemporaryDir dir;
    AppState state;
    test::ScriptedDialogs dialogs;
    test::ScriptedFileDialogs files;
    Locale locale = Locale::usEnglish();
    // Declared last and so destroyed first: the dialog goes away while the state and the scripted
    // dialogs it was given still exist.
    std::unique_ptr<OptionsDialog> options;
};

TEST_F(OptionsDialogTest, ShowsTheSettingsInTheirBoxes) {
    EXPECT_EQ(options->windowTitle(), "Options");
    EXPECT_EQ(text("LocalDataFolder"), folder("data"));
    EXPECT_EQ(text("LocalFile"), "main.txt");
    EXPECT_EQ(text("RemoteFile"), "main.zip");
    EXPECT_EQ(text("Server"), "updates.example");
    EXPECT_EQ(text("Nic"), "nick");
    // The stored 21:26:53 appears in the twelve-hour form of the US locale: 21 - 12 = 9, with PM.
    EXPECT_EQ(text("JoinD"), "3/14/2004 9:26:53 PM");
    EXPECT_EQ(text("EnqueueCmd"), "audacious -e");
    // The command is split without a shell: the hint says how an argument keeps its blanks.
    EXPECT_TRUE(options->field("EnqueueCmd")->toolTip().contains("Double quotes group words"));
    EXPECT_TRUE(options->findChild<QPushButton*>(QStringLiteral("OKButton"))->isDefault());
}

TEST_F(OptionsDialogTest, EachFieldHasAnAccessKeyOfItsOwn) {
    options->show();
    options->activateWindow();
    // Qt matches shortcuts, and reports a focus widget, just for the active window. Without this
    // wait the Alt keys below could go nowhere.
    ASSERT_TRUE(QTest::qWaitForWindowActive(options.get()));
    // Every caption's key is its own, and Alt with it moves to its control: a text box's, or
    // the check box that carries the caption.
    QSet<QChar> keys;
    // Takes the character after the ampersand as the access key: "&Name" has its marker at 0 and
    // gives N. Upper case is needed because the Qt::Key codes of letters equal their capitals. An
    // ASSERT in here leaves the lambda alone, so a caption without a marker adds no key and the
    // final count falls short.
    const auto pressKeyOf = [&](const QString& caption, const QWidget* control) {
        const int marker = caption.indexOf(u'&');
        ASSERT_GE(marker, 0) << caption.toStdString();
        const QChar key = caption.at(marker + 1).toUpper();
        EXPECT_FALSE(keys.contains(key)) << caption.toStdString();
        keys.insert(key);
        QTest::keyClick(options.get(), Qt::Key(key.unicode()), Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), control) << caption.toStdString();
    };
    for (QLabel* label : options->findChildren<QLabel*>()) {
        EXPECT_TRUE(qobject_cast<QLineEdit*>(label->buddy())) << label->text().toStdString();
        pressKeyOf(label->text(), label->buddy());
    }
    for (QCheckBox* box : options->findChildren<QCheckBox*>()) pressKeyOf(box->text(), box);
    // The set drops duplicates, so nine entries mean nine different keys. The count also fails if
    // the loops found no controls, and it has to change when a captioned control is added.
    EXPECT_EQ(keys.size(), 9);
}

TEST_F(OptionsDialogTest, BrowsingForTheListFileSetsItsNameAndItsFolder) {
    files.cancel();
    press("GetListName");
    EXPECT_EQ(text("LocalFile"), "main.txt");
    // A cancelled pick is recorded as well, which shows what the picker starts with: the current
    // name, its suffix and the data folder.
    ASSERT_EQ(files.fileRequests.size(), 1);
    EXPECT_EQ(files.fileRequests[0].presetName, "main.txt");
    EXPECT_EQ(files.fileRequests[0].defaultSuffix, "txt");
    EXPECT_EQ(files.fileRequests[0].initialFolder, folder("data"));

    // The folder is the file's own, even when a folder above it has the same name.
    files.answer(QStringLiteral("/lists/a.txt/a.txt"));
    press("GetListName");
    EXPECT_EQ(text("LocalFile"), "a.txt");
    // The path is divided at its last separator. Cutting where "a.txt" first occurs would give
    // /lists/ instead.
    EXPECT_EQ(text("LocalDataFolder"), "/lists/a.txt/");
    EXPECT_EQ(state.TextFile, "main.txt");  // nothing taken over before OK
}

TEST_F(OptionsDialogTest, BrowsingForTheDataFolderGivesItWithItsSeparator) {
    files.cancel();
    press("GetLocalFolder");
    EXPECT_EQ(text("LocalDataFolder"), folder("data"));
    files.answer(QStringLiteral("/srv/brindle"));
    press("GetLocalFolder");
    EXPECT_EQ(text("LocalDataFolder"), "/srv/brindle/");
    EXPECT_EQ(text("LocalFile"), "main.txt");
    // Both requests start in the old folder, because the cancelled first one left the box as it
    // was.
    EXPECT_EQ(files.folderRequests, QStringList({folder("data"), folder("data")}));
}

TEST_F(OptionsDialogTest, OkTakesOverEveryValueAsTyped) {
    const QString other = folder("other");
    ASSERT_TRUE(QDir().mkpath(other));  // empty, but a folder the user can write to
    // Typed without its last separator; the state is expected to hold the folder with it, so OK
    // adds one.
    type("LocalDataFolder", other.chopped(1));
    // The blanks at both ends belong to the file name and must survive, so this value may not be
    // trimmed.
    type("LocalFile", QStringLiteral(" spaced.txt "));
    type("RemoteFile", QStringLiteral("new.zip"));
    type("Server", QStringLiteral("localhost:8080"));
    type("Nic", QStringLiteral("me"));
    // Read in the US order this is January 2, not February 1. With no time typed, the result
    // equals a date built without time parts.
    type("JoinD", QStringLiteral("1/2/2020"));
    type("EnqueueCmd", QStringLiteral("vlc --one-instance --playlist-enqueue"));
    // The click below toggles the box, so it turns the switch off only if it starts on.
    ASSERT_TRUE(options->searchAsYouType()->isChecked());
    QTest::mouseClick(options->searchAsYouType(), Qt::LeftButton);
    press("OKButton");
    EXPECT_EQ(options->result(), QDialog::Accepted);
    EXPECT_FALSE(state.SearchAsYouType);
    EXPECT_EQ(state.LocalFolder, other);
    EXPECT_EQ(state.TextFile, " spaced.txt ");
    EXPECT_EQ(state.ArchiveFile, "new.zip");
    EXPECT_EQ(state.WebServer, "localhost:8080");
    EXPECT_EQ(state.NickName, "me");
    EXPECT_EQ(state.JoinDate, DateTime::fromParts(2020, 1, 2));
    EXPECT_EQ(state.EnqueueCommand, "vlc --one-instance --playlist-enqueue");
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // The next opening shows the switch as taken over, and takes it back on.
    OptionsDialog again(state, dialogs, files, locale, folder("default"), nullptr);
    EXPECT_FALSE(again.searchAsYouType()->isChecked());
    again.searchAsYouType()->setChecked(true);
    // Calling accept() directly takes the values over just as the OK button does.
    again.accept();
    EXPECT_TRUE(state.SearchAsYouType);
}

TEST_F(OptionsDialogTest, IgnoreAccentsIsTakenOverOnOkOnly) {
    options->show();
    options->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(options.get()));
    QCheckBox* box = options->switchBox("IgnoreAccents");
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isChecked());
    // Its access key clicks it, as a button is clicked: pressed, and released a moment later.
    QTest::keyClick(options.get(), Qt::Key_I, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return box->isChecked(); }, 2000)) << "Alt+I did nothing";
    press("CancelButton");
    // The box was checked when Cancel was pressed, so the state shows that ticking it writes
    // nothing by itself.
    EXPECT_FALSE(state.IgnoreAccents);

    // Opened again, it shows the value as it is; OK takes the box over.
    options =
        std::make_unique<OptionsDialog>(state, dialogs, files, locale, folder("default"), nullptr);
    // Replacing the dialog destroyed the old check box along with it, so the pointer has to be
    // fetched again.
    box = options->switchBox("IgnoreAccents");
    EXPECT_FALSE(box->isChecked());
    box->click();
    press("OKButton");
    EXPECT_TRUE(state.IgnoreAccents);
    options =
        std::make_unique<OptionsDialog>(state, dialogs, files, locale, folder("default"), nullptr);
    EXPECT_TRUE(options->switchBox("IgnoreAccents")->isChecked());
}

// An empty box is no error: OK falls back to the default folder given at construction and creates
// it. A typed folder that is missing is refused instead, and is not created.
TEST_F(OptionsDialogTest, AnEmptyDataFolderFieldLeadsToTheDefaultFolder) {
    type("LocalDataFolder", {});
    press("OKButton");
    EXPECT_EQ(options->result(), QDialog::Accepted);
    EXPECT_EQ(state.LocalFolder, folder("default"));
    EXPECT_TRUE(QFileInfo(folder("default")).isDir());
}

TEST_F(OptionsDialogTest, ADataFolderTypedFromTheHomeFolderIsTakenThere) {
    // Puts HOME back when the test ends, also when an ASSERT returns early, because the variable
    // belongs to the whole process and later tests would see the change. The old value is read as
    // guard is constructed, before it is overwritten.
    struct HomeGuard {
        QByteArray home = qgetenv("HOME");
        ~HomeGuard() { qputenv("HOME", home); }
    } guard;
    qputenv("HOME", QFile::encodeName(dir.path()));
    ASSERT_TRUE(QDir().mkpath(folder("mine")));
    // With or without a closing separator, "~/mine" must give the same folder with exactly one at
    // its end; a bare "~" gives the home folder itself. One dialog takes all three in turn.
    for (const auto& [typed, taken] :
         {std::pair{"~/mine", folder("mine")}, std::pair{"~/mine/", folder("mine")},
          std::pair{"~", dir.path() + u'/'}}) {
        type("LocalDataFolder", QString::fromLatin1(typed));
        press("OKButton");
        EXPECT_TRUE(dialogs.shown.isEmpty()) << typed;
        EXPECT_EQ(state.LocalFolder, taken) << typed;
    }
    // Only a leading "~/" is the home folder: "~user" and a "~" further on are names.
    type("LocalDataFolder", QStringLiteral("~mine"));
    // The folder "mine" does exist under HOME, yet "~mine" must not reach it, so the name is
    // refused with a warning.
    press("OKButton");
    EXPECT_EQ(dialogs.warnings().size(), 1);
}

// One unreadable value holds back the whole set: the nickname and the switch are fine, but neither
// may be written. The dialog therefore has to read the date before it assigns anything.
TEST_F(OptionsDialogTest, AJoinDateThatCannotBeReadTakesNothingOver) {
    type("JoinD", QStringLiteral("next tuesday"));
    type("Nic", QStringLiteral("changed"));
    options->searchAsYouType()->setChecked(false);
    press("OKButton");
    EXPECT_EQ(dialogs.messages(),
              QStringList{"The Join Date / Time format can not be understood, check the format."});
    // Rejected is also the result a QDialog starts with, so this shows that the dialog was not
    // accepted.
    EXPECT_EQ(options->result(), QDialog::Rejected);
    EXPECT_EQ(state.NickName, "nick");
    EXPECT_EQ(state.JoinDate, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    EXPECT_TRUE(state.SearchAsYouType);
}

TEST_F(OptionsDialogTest, AnInvalidDataFolderKeepsTheDialogOpenAndTakesNothingOver) {
    options->show();
    const QString missing = folder("missing");
    type("LocalDataFolder", missing);
    type("Nic", QStringLiteral("new nick"));
    // The date is valid here, so the folder alone stops OK, and the unchanged date and nickname
    // show that the folder is checked before they are stored.
    type("JoinD", QStringLiteral("1/2/2020"));
    type("LocalFile", QStringLiteral("other.txt"));
    press("OKButton");
    EXPECT_EQ(dialogs.warnings(), QStringList{"The Local Data Folder path is invalid.\r\n\r\n"
                                              "Please Pick a valid path!"});
    EXPECT_TRUE(options->isVisible());
    EXPECT_EQ(state.LocalFolder, folder("data"));
    EXPECT_EQ(state.NickName, "nick");
    EXPECT_EQ(state.JoinDate, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    EXPECT_EQ(state.TextFile, "main.txt");
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Corrected and confirmed, everything is taken over.
    type("LocalDataFolder", folder("data"));
    // The same dialog is confirmed again without retyping: the nickname, date and file name
    // entered before the refusal are still in their boxes.
    press("OKButton");
    EXPECT_FALSE(options->isVisible());
    EXPECT_EQ(state.LocalFolder, folder("data"));
    EXPECT_EQ(state.NickName, "new nick");
    EXPECT_EQ(state.JoinDate, DateTime::fromParts(2020, 1, 2));
    EXPECT_EQ(state.TextFile, "other.txt");
}

// A refused OK must leave nothing half stored, since Cancel has no old values to put back in this
// test beyond those still in the state.
TEST_F(OptionsDialogTest, CancelAfterARefusedDataFolderKeepsTheOldValues) {
    options->show();
    type("LocalDataFolder", QStringLiteral("/nonexistent/dir/"));
    type("Nic", QStringLiteral("new nick"));
    type("JoinD", QStringLiteral("1/2/2020"));
    press("OKButton");
    press("CancelButton");
    EXPECT_EQ(options->result(), QDialog::Rejected);
    EXPECT_EQ(state.LocalFolder, folder("data"));
    EXPECT_EQ(state.NickName, "nick");
    EXPECT_EQ(state.JoinDate, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
}

// Both ways out are tried on one dialog, and the state is compared after the second, so a write by
// either would show.
TEST_F(OptionsDialogTest, CancelAndEscTakeNothingOver) {
    options->show();
    type("Nic", QStringLiteral("changed"));
    options->searchAsYouType()->setChecked(false);
    QTest::keyClick(options.get(), Qt::Key_Escape);
    EXPECT_FALSE(options->isVisible());
    options->show();
    press("CancelButton");
    EXPECT_FALSE(options->isVisible());
    EXPECT_EQ(state.NickName, "nick");
    EXPECT_TRUE(state.SearchAsYouType);
}

TEST(OptionsDialogFromTheMainWindow, CtrlOOpensItModalAndItsValuesTakeEffect) {
    QTemporaryDir dir;
    SettingsStore settings(dir.filePath(QStringLiteral("config")));
    AppState state;
    test::ScriptedDialogs dialogs;
    const Locale locale = Locale::usEnglish();
    SearchForm form(state, dialogs, locale, settings);
    form.load(StartupEnvironment{{},
                                 dir.path(),
                                 dir.filePath(QStringLiteral("data")) + u'/',
                                 settings,
                                 DateTime::fromParts(2024, 1, 2),
                                 locale});
    form.show();
    QApplication::setActiveWindow(&form);
    bool overTheForm = false;
    // The watch must exist before the shortcut is sent: the dialog is modal and holds up keyClick
    // until this callback accepts it. Another kind of modal window is left alone here.
    test::ModalWatch watch([&](QWidget* modal) {
        auto* options = qobject_cast<OptionsDialog*>(modal);
        if (!options) return;
        // Noted while the dialog is open, because it no longer exists among the form's children
        // once keyClick has returned.
        overTheForm = options->parentWidget() == &form;
        options->field("Server")->setText(QStringLiteral("updates.example"));
        options->field("RemoteFile")->setText(QStringLiteral("main.zip"));
        options->accept();
    });
    QTest::keyClick(&form, Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(watch.what(), "brindle::OptionsDialog");
    EXPECT_TRUE(overTheForm);
    EXPECT_EQ(state.WebServer, "updates.example");
    // With a server and an archive name taken over, the form has its update button enabled without
    // being loaded again.
    EXPECT_TRUE(form.findChild<QPushButton*>(QStringLiteral("WebUpdate"))->isEnabled());
    EXPECT_TRUE(form.findChildren<OptionsDialog*>().isEmpty());
}

}  // namespace
}  // namespace brindle
