/*
 * Tests the editing of search locations, first in the editor alone and then through the main
 * window's menu. The editor fixtures open a LocationEditor on an AppState: its rows come from the
 * state when it opens and go back to it on save, while scripted dialogs hold the answers queued
 * before the click that asks for them. The menu fixture builds a SearchForm over a temporary
 * folder, triggers its actions and reads the listing files that a refresh leaves there. A trigger
 * blocks while a modal window is up, so such windows are worked from a ModalWatch callback set up
 * beforehand, and the refresh itself is observed from its event yields.
 */
#include "ui/location_editor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSet>
#include <QSizeGrip>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/app_state.h"
#include "core/startup.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/brindle_printers.h"
#include "support/recording_sinks.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/scripted_file_dialogs.h"
#include "ui/index_problems_window.h"
#include "ui/local_menu.h"
#include "ui/modal_watch.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

using Answer = Dialogs::Answer;
using location_editor_text::kPathTooShort;

// Initialised with the other globals of this file, before main(). The AddCase table can use it
// because gtest runs the generators of parameterised tests later, from its own initialisation.
const QString kBadDescription = location_editor_text::badDescription();

// A caption as the user reads it, without its access key's marker.
QString shown(const QString& caption) { return QString(caption).remove(u'&'); }

// Drives one editor at a time with mouse and key events, and compares what it shows, what it asked
// and what it left in state.
class LocationEditorTest : public ::testing::Test {
protected:
    // Replaces the editor by a new one that starts from the rows now in state, so a test fills
    // state first. The editor of an earlier call is destroyed here, and references to it or its
    // widgets are dead afterwards. The counters, the dialogs and their recorded messages carry on
    // from one editor to the next.
    LocationEditor& open(bool offline = false) {
        // The callback looks window up when it is called, not when it is made, so it sees the
        // editor being assigned here. It records visibility at the moment of the rescan, which
        // could not be told once the click has returned.
        window = std::make_unique<LocationEditor>(state, dialogs, files, [this] {
            ++rescans;
            hiddenDuringRescan = !window->isVisible();
        });
        // The mode is set before the window is shown. Showing it matters to the tests, since
        // isVisible() is false for a child of a hidden window whatever its own setting.
        if (offline) window->prepareOffline();
        window->show();
        return *window;
    }
    // Replaces the text of both boxes and presses Add with a real mouse click, so a disabled
    // button would add nothing. Does not check that the row was taken: a refusal shows up in
    // dialogs.
    void add(const QString& description, const QString& path) {
        window->description()->setText(description);
        window->path()->setText(path);
        QTest::mouseClick(window->addButton(), Qt::LeftButton);
    }
    // The row must exist, since topLevelItem() gives null out of range. Tests that move from one
    // selected row to another clear the selection themselves.
    void select(int row) { window->table()->topLevelItem(row)->setSelected(true); }
    void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

    AppState state;
    test::ScriptedDialogs dialogs;
    test::ScriptedFileDialogs files;
    int rescans = 0;
    bool hiddenDuringRescan = false;
    // Declared last and so destroyed first, while the state and the scripted dialogs it was built
    // with still exist.
    std::unique_ptr<LocationEditor> window;
};

TEST_F(LocationEditorTest, TheTwoModes) {
    state.LocalLocations.rows = {{"Music", "/m/"}, {"Docs", "/d/"}, {"Pics", "/p/"}};
    state.OfflineLists.rows = {{"Offline", "/lists/cds.txt"}};

    LocationEditor& local = open();
    EXPECT_EQ(local.windowTitle(), "Local File Search Locations");
    EXPECT_EQ(local.listMode(), LocationEditor::ListMode::Local);
    EXPECT_EQ(local.rows(), state.LocalLocations.rows);
    EXPECT_EQ(local.description()->text(), "Online");
    EXPECT_TRUE(local.saveLocalButton()->isVisible());
    EXPECT_FALSE(local.saveOfflineButton()->isVisible());
    EXPECT_EQ(local.browseButton()->toolTip(), "Browse for a File Location Path");
    // Kept as copies, because the next open() destroys the editor that local refers to.
    const QRect descPlace = local.description()->geometry();
    const QRect pathPlace = local.path()->geometry();

    LocationEditor& offline = open(true);
    EXPECT_EQ(offline.windowTitle(), "Offline Search List files");
    EXPECT_EQ(offline.listMode(), LocationEditor::ListMode::Offline);
    EXPECT_EQ(offline.rows(), state.OfflineLists.rows);
    EXPECT_FALSE(offline.saveLocalButton()->isVisible());
    EXPECT_FALSE(offline.saveLocalButton()->isEnabled());
    EXPECT_TRUE(offline.saveOfflineButton()->isVisible());
    EXPECT_FALSE(offline.description()->isVisible());
    EXPECT_FALSE(offline.descriptionLabel()->isVisible());
    // The box is hidden but its text still counts: rows added in this mode are stored under the
    // description "Offline".
    EXPECT_EQ(offline.description()->text(), "Offline");
    EXPECT_EQ(shown(offline.pathLabel()->text()), "Path to List file");
    // The path box takes the description's place and keeps its right edge.
    EXPECT_EQ(offline.pathLabel()->x(), descPlace.left());
    // Left edge from the description box, right edge from the path box of the other mode: the path
    // box has become wider, not just moved.
    EXPECT_EQ(offline.path()->geometry().left(), descPlace.left());
    EXPECT_EQ(offline.path()->geometry().right(), pathPlace.right());
}

// One press of Add on an empty list. When message is set, stored is not looked at, as no row may
// have been added.
struct AddCase {
    const char* name;
    const char* description;
    const char* path;
    QString message;     // empty when the row is added
    const char* stored;  // the description as added
};

// gtest finds this by argument-dependent lookup and prints the case name in a failure; without it
// the struct would be printed as raw bytes.
void PrintTo(const AddCase& c, std::ostream* os) { *os << c.name; }

// Takes its members from the plain fixture and its parameter from WithParamInterface, so TEST_P
// can use open() and add() as the other tests do.
class LocationEditorAdd : public LocationEditorTest,
                          public ::testing::WithParamInterface<AddCase> {};

TEST_P(LocationEditorAdd, ChecksThePathThenTheDescription) {
    const AddCase& c = GetParam();
    open();
    add(c.description, c.path);
    if (c.message.isEmpty()) {
        EXPECT_TRUE(dialogs.shown.isEmpty());
        // The path is expected exactly as typed, while the description is trimmed: "  Music Disk "
        // is stored as "Music Disk".
        EXPECT_EQ(window->rows(), QList<Location>({{c.stored, c.path}}));
    } else {
        EXPECT_EQ(dialogs.messages(), QStringList({c.message}));
        EXPECT_TRUE(window->rows().isEmpty());
    }
    // Both boxes keep their text.
    EXPECT_EQ(window->description()->text(), c.description);
    EXPECT_EQ(window->path()->text(), c.path);
}

// The path limit lies between "C:" with two characters, refused, and "C:\" with three, accepted.
// Blanks alone trim to nothing and get the message of an empty description. In PathFirst both
// boxes are wrong and the one message is about the path, which fixes the order of the checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocationEditorAdd,
    ::testing::Values(AddCase{"ShortPath", "Music", "C:", kPathTooShort, ""},
                      AddCase{"ThreeCharacters", "Music", "C:\\", {}, "Music"},
                      AddCase{"Slash", "Music/Video", "/music/", kBadDescription, ""},
                      AddCase{"Colon", "Disk:1", "/music/", kBadDescription, ""},
                      AddCase{"Empty", "", "/music/", kBadDescription, ""},
                      AddCase{"BlanksOnly", "   ", "/music/", kBadDescription, ""},
                      AddCase{"DoubleQuote", "say \"hi\"", "/music/", kBadDescription, ""},
                      AddCase{"Trimmed", "  Music Disk ", "/music/", {}, "Music Disk"},
                      AddCase{"PathFirst", "a|b", "/m", kPathTooShort, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Two equal rows are both accepted, without a message. The single message expected at the end
// belongs to the full table.
TEST_F(LocationEditorTest, DuplicatesAndTheRowLimit) {
    open();
    add("Music", "/music/");
    add("Music", "/music/");
    EXPECT_EQ(window->rows().size(), 2);

    // The first editor was never saved, so the state's list is still empty and resize() fills it
    // with kMaxRows copies of one row. The next editor opens full, and one more Add must be
    // refused.
    state.LocalLocations.rows.resize(LocationTable::kMaxRows, {"d", "/p/"});
    open();
    add("Music", "/music/");
    EXPECT_EQ(window->rows().size(), LocationTable::kMaxRows);
    EXPECT_EQ(dialogs.messages(), QStringList({location_editor_text::kTooManyRows}));
}

TEST_F(LocationEditorTest, DeleteAndMoveKeepTheSelectionRules) {
    state.LocalLocations.rows = {{"a", "/a/"}, {"b", "/b/"}, {"c", "/c/"}};
    const QList<Location> abc = state.LocalLocations.rows;
    open();
    // Index of the first selected row, or -1 when nothing is selected. It reads the table afresh
    // at each call, so it can be used after each move and deletion.
    auto selected = [&] {
        const auto items = window->table()->selectedItems();
        return items.isEmpty() ? -1 : window->table()->indexOfTopLevelItem(items.first());
    };
    // Neither this click nor the one on the first row may change the order; the comparison below
    // covers both. Moving the last row down is checked the same way after that.
    click(window->moveUpButton());  // nothing selected
    select(0);
    click(window->moveUpButton());
    EXPECT_EQ(window->rows(), abc);
    window->table()->clearSelection();
    select(2);
    click(window->moveDownButton());
    EXPECT_EQ(window->rows(), abc);
    click(window->moveUpButton());
    EXPECT_EQ(window->rows(), QList<Location>({{"a", "/a/"}, {"c", "/c/"}, {"b", "/b/"}}));
    // The selection travels with the moved row: c went from 2 to 1 and is still the one selected,
    // so the next click can move it back.
    EXPECT_EQ(selected(), 1);
    click(window->moveDownButton());
    EXPECT_EQ(window->rows(), abc);
    EXPECT_EQ(selected(), 2);

    // Deleting row 2 selects the row above it, 1. Deleting row 0 has no row above and leaves
    // nothing selected, so the further click on Delete below finds no row and the last location
    // stays.
    click(window->deleteButton());  // the third: the second is selected
    EXPECT_EQ(window->rows(), QList<Location>({{"a", "/a/"}, {"b", "/b/"}}));
    EXPECT_EQ(selected(), 1);
    window->table()->clearSelection();
    select(0);
    click(window->deleteButton());  // the first: nothing is selected
    EXPECT_EQ(window->rows(), QList<Location>({{"b", "/b/"}}));
    EXPECT_EQ(selected(), -1);
    click(window->deleteButton());
    EXPECT_EQ(window->rows().size(), 1);
}

TEST_F(LocationEditorTest, SavingTheLocalLocationsOffersARescan) {
    state.LocalLocations.rows = {{"Old", "/old/"}};
    open();
    click(window->deleteButton());  // nothing selected: nothing happens
    select(0);
    click(window->deleteButton());
    add("Music", "/music/");
    // Text typed in a box but not added is not part of the list, and must not turn up in what is
    // saved.
    window->description()->setText("Left in the box");
    // Queued before the click, because the question about rescanning is asked while Save is still
    // being handled.
    dialogs.answer(Answer::No);
    click(window->saveLocalButton());
    EXPECT_EQ(state.LocalLocations.rows, QList<Location>({{"Music", "/music/"}}));
    EXPECT_TRUE(state.localLocationsGuard.savedByEditor);
    EXPECT_EQ(dialogs.texts(), QStringList({"Rescan Local Search Locations?"}));
    EXPECT_EQ(rescans, 0);
    // The answer No skips the rescan but not the save, and the window closes all the same.
    EXPECT_FALSE(window->isVisible());

    // An empty list is saved too, and Yes refreshes with the window hidden.
    open();
    // The new editor shows the one row saved above; deleting it makes the list empty.
    select(0);
    click(window->deleteButton());
    dialogs.answer(Answer::Yes);
    click(window->saveLocalButton());
    EXPECT_TRUE(state.LocalLocations.rows.isEmpty());
    EXPECT_EQ(rescans, 1);
    // False until a rescan callback finds the window hidden, so this proves that the window was
    // gone before the refresh began, not merely after it.
    EXPECT_TRUE(hiddenDuringRescan);
}

TEST_F(LocationEditorTest, SavingTheOfflineListsAsksNothing) {
    open(true);
    // The description box is left alone here; the row still gets "Offline" from it, as the saved
    // list shows.
    window->path()->setText("/lists/cds.txt");
    click(window->addButton());
    click(window->saveOfflineButton());
    EXPECT_EQ(state.OfflineLists.rows, QList<Location>({{"Offline", "/lists/cds.txt"}}));
    // Each list has a guard of its own, and saving one must leave the other list as it was. The
    // empty record of dialogs shows that no rescan is offered in this mode.
    EXPECT_TRUE(state.offlineListsGuard.savedByEditor);
    EXPECT_TRUE(state.LocalLocations.rows.isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(LocationEditorTest, CancelAndEscapeLoseTheEdits) {
    state.LocalLocations.rows = {{"Music", "/m/"}};
    // Both ways out must behave alike. The second pass can open on the same state because the
    // first may not have changed it.
    for (const bool escape : {false, true}) {
        open();
        add("Docs", "/d/");
        if (escape)
            QTest::keyClick(window.get(), Qt::Key_Escape);
        else
            click(window->cancelButton());
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(state.LocalLocations.rows, QList<Location>({{"Music", "/m/"}}));
        EXPECT_FALSE(state.localLocationsGuard.savedByEditor);
    }
}

TEST_F(LocationEditorTest, BrowsePicksAFolderOrAListFile) {
    open();
    window->path()->setText("/start/");
    // The dialog answers without a final slash and the box gets "/music/". The second request then
    // starts from that folder, since browsing begins at the path in the box, and cancelling it
    // leaves the box as it is.
    files.answer("/music");
    click(window->browseButton());
    EXPECT_EQ(window->path()->text(), "/music/");
    files.cancel();
    click(window->browseButton());
    EXPECT_EQ(window->path()->text(), "/music/");
    EXPECT_EQ(files.folderRequests, QStringList({"/start/", "/music/"}));

    // In this mode Browse asks for a file instead of a folder, and the chosen path is taken as it
    // is, with no slash added.
    open(true);
    window->path()->setText("/lists/");
    files.answer("/lists/cds.txt");
    click(window->browseButton());
    EXPECT_EQ(window->path()->text(), "/lists/cds.txt");
    ASSERT_EQ(files.fileRequests.size(), 1);
    EXPECT_EQ(files.fileRequests[0].initialFolder, "/lists/");
    EXPECT_EQ(files.fileRequests[0].presetName, "All Files");
    EXPECT_EQ(files.fileRequests[0].defaultSuffix, "txt");
}

// ---- at any size, from the keyboard --------------------------------------------------------

TEST_F(LocationEditorTest, GrowingTheWindowGivesTheRoomToTheListAndThePath) {
    open();
    // Equal minimum and maximum sizes would mean a window that cannot be resized, and the rest of
    // the test would say nothing.
    EXPECT_NE(window->minimumSize(), window->maximumSize());
    const QSize table = window->table()->size();
    const int path = window->path()->width();
    window->resize(window->size() + QSize(300, 200));
    // Lets any layout work posted by the resize run before the sizes are read.
    QCoreApplication::processEvents();
    // The table takes up the whole 300 x 200, so the controls around it keep their room; the path
    // box need only become wider.
    EXPECT_EQ(window->table()->size(), table + QSize(300, 200));
    EXPECT_GT(window->path()->width(), path);
    // Every control stays inside the window, none over another.
    QList<QWidget*> controls;
    // Direct children share the window's coordinates, so their rectangles can be compared with
    // each other and with rect(). Deeper ones, such as a table's viewport, lie over their parent
    // by nature. The size grip is left out of both checks.
    for (QWidget* w : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && !qobject_cast<QSizeGrip*>(w)) controls.append(w);
    for (QWidget* w : controls) {
        EXPECT_TRUE(window->rect().contains(w->geometry())) << w->objectName().toStdString();
        for (QWidget* other : controls) {
            if (other != w) {
                EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                    << w->objectName().toStdString() << " " << other->objectName().toStdString();
            }
        }
    }
}

TEST_F(LocationEditorTest, ButtonsHaveOneFontOneOrderAndTheirOwnAccessKeys) {
    // Distance from Save to Cancel, one entry for each mode, compared after the loop.
    QList<int> saveToCancel;
    for (const bool offline : {false, true}) {
        open(offline);
        QSet<QChar> keys;
        for (QPushButton* b : window->findChildren<QPushButton*>()) {
            // The Save button of the other mode is hidden. Its access key may repeat one in use,
            // as the two are not on screen together.
            if (!b->isVisible()) continue;
            EXPECT_EQ(b->font(), window->font()) << b->objectName().toStdString();
            // Browse has to share the font, but needs no access key.
            if (b == window->browseButton()) continue;
            const int marker = b->text().indexOf(u'&');
            // indexOf() gives -1 without a marker, and the lines below would then take the first
            // letter of the caption for its key. The letter is lowered before it is compared,
            // because Alt+S and Alt+s are the same key press.
            ASSERT_GE(marker, 0) << b->objectName().toStdString();
            EXPECT_FALSE(keys.contains(b->text().at(marker + 1).toLower()));
            keys.insert(b->text().at(marker + 1).toLower());
        }
        QPushButton* save = offline ? window->saveOfflineButton() : window->saveLocalButton();
        saveToCancel.append(window->cancelButton()->x() - save->x());
    }
    EXPECT_GT(saveToCancel[0], 0);
    // The same distance in both modes: the two Save buttons stand in the same place relative to
    // Cancel.
    EXPECT_EQ(saveToCancel[0], saveToCancel[1]);
}

TEST_F(LocationEditorTest, TheKeyboardAloneAddsAndMovesRows) {
    state.LocalLocations.rows = {{"Music", "/m/"}};
    open();
    // Focus and access keys work in the active window, so the test waits for activation before it
    // sends any key.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    QTest::keyClick(window.get(), Qt::Key_D, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->description());
    // The box opens with "Online" in it; without the selection "Docs" would be typed into that
    // text. The path box starts empty and needs no such step.
    window->description()->selectAll();
    QTest::keyClicks(window->description(), "Docs");
    QTest::keyClick(window.get(), Qt::Key_P, Qt::AltModifier);
    ASSERT_EQ(QApplication::focusWidget(), window->path());
    QTest::keyClicks(window->path(), "/docs/");
    QTest::keyClick(window->path(), Qt::Key_Return);  // Enter in the path box adds
    EXPECT_EQ(window->rows(), QList<Location>({{"Music", "/m/"}, {"Docs", "/docs/"}}));
    // Enter must not have reached a button that closes the window as well.
    EXPECT_TRUE(window->isVisible());

    // A button's access key clicks it the way a mouse does, after a short press.
    select(1);
    // The key event returns before the click has happened, so the order is polled for up to two
    // seconds instead of being compared at once.
    QTest::keyClick(window.get(), Qt::Key_U, Qt::AltModifier);
    const QList<Location> moved{{"Docs", "/docs/"}, {"Music", "/m/"}};
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->rows() == moved; }, 2000))
        << "Alt+U did not move the row up";
    // Adds a second row for Docs, which is allowed since duplicates are, and makes three rows in
    // all.
    QTest::keyClick(window.get(), Qt::Key_A, Qt::AltModifier);  // the boxes still hold Docs
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->rows().size() == 3; }, 2000))
        << "Alt+A did not add the row";
    EXPECT_TRUE(dialogs.shown.isEmpty());

    // A refused path by Enter gets the same message as by Add.
    window->path()->setText("C:");
    // Key_Enter is the key on the number pad, a different code from the Key_Return used above.
    // Both have to add.
    QTest::keyClick(window->path(), Qt::Key_Enter);
    EXPECT_EQ(dialogs.messages(), QStringList({location_editor_text::kPathTooShort}));
    EXPECT_EQ(window->rows().size(), 3);
}

// Edits the cell of row, column in place: opened by a double-click, or by F2 on the current
// cell; text typed over the old one, then Enter.
class LocationEditorEdit : public LocationEditorTest {
protected:
    // Returns the line edit opened over the cell, or null when the cell cannot be edited, which
    // one test expects. The caller has to finish the edit before it opens another.
    QLineEdit* openEditor(int row, int column, bool byF2) {
        QTreeWidget* list = window->table();
        const QModelIndex cell = list->model()->index(row, column);
        if (byF2) {
            list->setCurrentIndex(cell);
            QTest::keyClick(list, Qt::Key_F2);
        } else {
            // visualRect() is in the viewport's coordinates, so the mouse events are sent to the
            // viewport and not to the tree around it.
            const QPoint at = list->visualRect(cell).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        }
        // An editor already closed can still be a child of the viewport until its deletion is
        // carried out, so the visible one is the one wanted.
        for (QLineEdit* box : list->viewport()->findChildren<QLineEdit*>())
            if (box->isVisible()) return box;
        return nullptr;
    }
    // A failed assertion here ends this helper and not the test that called it; the test goes on
    // to its own expectations.
    void edit(int row, int column, const QString& text, bool byF2) {
        QLineEdit* box = openEditor(row, column, byF2);
        ASSERT_NE(box, nullptr) << "no editor opened on " << row << "," << column;
        // Typed keys replace the old text instead of joining it.
        box->selectAll();
        QTest::keyClicks(box, text);
        QTest::keyClick(box, Qt::Key_Return);
        // The view takes the text over in a queued call after the key, and deletes the closed
        // editor later still; no later edit may find it.
        QCoreApplication::processEvents();
        // processEvents() does not carry out deferred deletions, so they are sent by name.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(LocationEditorEdit, DoubleClickOrF2EditsARowWithTheChecksOfAdd) {
    state.LocalLocations.rows = {{"Music", "/m/"}, {"Docs", "/d/"}};
    for (const bool byF2 : {false, true}) {
        SCOPED_TRACE(byF2 ? "F2" : "double-click");
        // The messages are compared as a whole list, so those of the first pass must not stay for
        // the second.
        dialogs.shown.clear();
        open();
        // Trimmed on the way in, just as by Add: the row becomes "Papers".
        edit(1, 0, "  Papers ", byF2);
        edit(0, 1, "/music/", byF2);
        EXPECT_EQ(window->rows(), QList<Location>({{"Music", "/music/"}, {"Papers", "/d/"}}));
        EXPECT_TRUE(dialogs.shown.isEmpty());

        // Three refusals: a path of two characters, a forbidden character, and 260 characters.
        // Each has its own message, and the rows must still be those of the accepted edits.
        edit(0, 1, "C:", byF2);
        edit(1, 0, "a|b", byF2);
        edit(1, 0, QString(260, u'x'), byF2);
        EXPECT_EQ(window->rows(), QList<Location>({{"Music", "/music/"}, {"Papers", "/d/"}}));
        EXPECT_EQ(dialogs.messages(),
                  QStringList({location_editor_text::kPathTooShort, kBadDescription,
                               location_editor_text::descriptionTooLong()}));
        dialogs.answer(Answer::No);
        click(window->saveLocalButton());
        EXPECT_EQ(state.LocalLocations.rows, window->rows());
        // The save above wrote the edited rows into state; the second pass needs the first ones
        // back.
        state.LocalLocations.rows = {{"Music", "/m/"}, {"Docs", "/d/"}};
    }
}

// ---- what a description may hold -----------------------------------------------------------

TEST_F(LocationEditorTest, TheRefusalNamesEveryCharacterThatIsRefused) {
    open();
    // Each character is tried alone in the middle of an otherwise good description, as in a/b. The
    // message has to name the whole set and not just the character that was typed.
    for (const QChar c : QStringLiteral("/?\\:|*\"")) {
        dialogs.shown.clear();
        add(QStringLiteral("a") + c + u'b', "/music/");
        ASSERT_EQ(dialogs.messages().size(), 1) << QString(c).toStdString();
        for (const QChar named : QStringLiteral("/?\\:|*\""))
            EXPECT_TRUE(dialogs.messages()[0].contains(named)) << QString(named).toStdString();
    }
    EXPECT_TRUE(window->rows().isEmpty());
}

TEST_F(LocationEditorTest, ADescriptionTooLongToNameItsListingFileIsRefused) {
    // The listing file is Description.txt: 255 bytes leave 251 for the description.
    const struct {
        QString description;
        bool added;
    } cases[] = {
        {QString(251, u'a'), true},
        {QString(252, u'a'), false},
        {QString(260, u'a'), false},
        {QString(125, QChar(0xE9)), true},  // é takes two bytes: 250
        {QString(126, QChar(0xE9)), false},
    };
    open();
    for (const auto& c : cases) {
        dialogs.shown.clear();
        // Accepted rows stay in the same editor, so each case is measured against the count before
        // it. The limit goes by bytes: 126 é are 252 bytes, one over 251, and are refused although
        // 251 plain letters pass.
        const qsizetype before = window->rows().size();
        add(c.description, "/music/");
        EXPECT_EQ(window->rows().size(), before + (c.added ? 1 : 0)) << c.description.size();
        EXPECT_EQ(
            dialogs.messages(),
            c.added ? QStringList() : QStringList({location_editor_text::descriptionTooLong()}));
    }
    // The message says how long a description may be.
    EXPECT_TRUE(location_editor_text::descriptionTooLong().contains("251"));
}

TEST_F(LocationEditorEdit, OfflineRowsAreShownByTheirFileNames) {
    state.OfflineLists.rows = {{"Offline", "/lists/cds.txt"}, {"Offline", "/lists/dvds.txt"}};
    open(true);
    QTreeWidget* list = window->table();
    // The texts of the first column from top to bottom, read afresh at each call.
    auto names = [&] {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.append(list->topLevelItem(i)->text(0));
        return out;
    };
    EXPECT_EQ(names(), QStringList({"cds.txt", "dvds.txt"}));
    window->path()->setText("/more/tapes.txt");
    click(window->addButton());
    // The added row is the last, at 2. Moving it up puts it between the two others, and its shown
    // name must move with it.
    select(2);
    click(window->moveUpButton());
    EXPECT_EQ(names(), QStringList({"cds.txt", "tapes.txt", "dvds.txt"}));
    // The path is edited in place and the name follows; the name itself is not a field.
    EXPECT_EQ(openEditor(0, 0, true), nullptr);
    edit(0, 1, "/lists/vinyl.txt", true);
    EXPECT_EQ(names(), QStringList({"vinyl.txt", "tapes.txt", "dvds.txt"}));
    click(window->saveOfflineButton());
    // The file names are for display: the stored description of each row is still "Offline".
    EXPECT_EQ(state.OfflineLists.rows, QList<Location>({{"Offline", "/lists/vinyl.txt"},
                                                        {"Offline", "/more/tapes.txt"},
                                                        {"Offline", "/lists/dvds.txt"}}));
}

// ---- the main window's File menu -----------------------------------------------------------

class LocalMenuTest : public ::testing::Test {
protected:
    // The form is built here and not as a member initialiser, so that an unusable temporary folder
    // stops the test before anything is loaded from it.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
        form->load(StartupEnvironment{
            {}, dir.path(), data, settings, DateTime::fromParts(2024, 1, 2, 3, 4, 5), locale});
        form->setFileDialogs(&files);
    }
    // Finds an action by its object name anywhere below the form. An unknown name gives null,
    // which the callers use unchecked.
    QAction* item(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
    // Makes trees/name with one file, name.dat, and returns the folder without a final slash.
    // Finding that file in a listing shows that the folder was really read.
    QString tree(const QString& name) {
        const QString folder = dir.filePath("trees/" + name);
        EXPECT_TRUE(test::writeBytes(folder + "/" + name + ".dat", "x"));
        return folder;
    }

    // Members are initialised in this order, and data and settings take their paths from dir. They
    // are destroyed in reverse, so the folder is removed after the form and the settings are gone.
    QTemporaryDir dir;
    QString data = dir.filePath("data") + "/";
    SettingsStore settings{dir.filePath("config")};
    AppState state;
    test::ScriptedDialogs dialogs;
    test::ScriptedFileDialogs files;
    Locale locale = Locale::usEnglish();
    std::unique_ptr<SearchForm> form;
};

TEST_F(LocalMenuTest, ReScanRefreshesWithItsItemsDisabledThenShowsTheProblemsOnce) {
    const QString music = tree("music");
    // A folder whose name is not UTF-8: the one name a listing cannot hold.
    const QByteArray raw = QFile::encodeName(music) + "/\xC3\xC3";
    // The system call takes the bytes as they are. A QString could not carry them: C3 begins a
    // two-byte sequence, and here no valid second byte follows.
    ASSERT_EQ(::mkdir(raw.constData(), 0777), 0);
    // Removes the folder when the test ends, also by a failed assertion. It is declared after raw,
    // which it refers to, and so runs while raw still exists.
    struct Remove {
        const QByteArray& path;
        ~Remove() { ::rmdir(path.constData()); }  // QDir cannot name it to remove it
    } remove{raw};
    state.LocalLocations.rows = {{"Music", music}};
    // The same label shows the progress of a refresh, so its text is kept to check that it comes
    // back.
    const QString version = form->findChild<QLabel*>("lblVer")->text();
    struct Seen {
        bool disabled = false, busy = false;
        QString status;
    } seen;
    test::CountingYield yield;
    yield.onYield = [&](int) {
        // Written anew at each yield, so the expectations below see the state at the last one. The
        // menu items and the cursor cannot be checked after the trigger, when both are back to
        // normal.
        seen.disabled = !item("ReScan")->isEnabled() && !item("AddLocal")->isEnabled() &&
                        !item("EditOffline")->isEnabled();
        seen.busy = QGuiApplication::overrideCursor() != nullptr;
        // Whole, or cut to the label's room with the whole text as its tooltip.
        const QLabel* lblVer = form->findChild<QLabel*>("lblVer");
        seen.status = lblVer->toolTip().isEmpty() ? lblVer->text() : lblVer->toolTip();
    };
    form->setEventYield(&yield);
    QString title, shown;
    // Has to be in place before the trigger, which does not return until the results window is
    // closed. The texts are copied out first, as the window may not outlive its closing.
    test::ModalWatch watch([&](QWidget* modal) {
        auto* results = qobject_cast<IndexProblemsWindow*>(modal);
        if (!results) return;
        title = results->windowTitle();
        shown = results->probList()->toPlainText();
        QTest::mouseClick(results->closeButton(), Qt::LeftButton);
    });
    item("ReScan")->trigger();
    ASSERT_EQ(watch.what(), "brindle::IndexProblemsWindow");
    EXPECT_EQ(title, "Results");

    EXPECT_TRUE(seen.disabled);
    EXPECT_TRUE(seen.busy);
    EXPECT_EQ(seen.status, "Indexing: " + music + "/");
    // One question mark for each of the two bytes that could not be read as text.
    EXPECT_EQ(shown, music + "/?? Contains unsuported characters represented by the ?");
    // Emptied once shown, so the same problems do not come up again after the next refresh.
    EXPECT_TRUE(state.IndexProblems.isEmpty());
    EXPECT_TRUE(test::readBytes(data + "Music.txt").contains("music.dat"));
    EXPECT_TRUE(item("ReScan")->isEnabled());
    EXPECT_TRUE(item("AddLocal")->isEnabled());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form->windowTitle(), "Brindle");
    EXPECT_EQ(form->findChild<QLabel*>("lblVer")->text(), version);
}

// A folder too deep for the room up to the window's edge is shown cut in the middle, whole in
// the tooltip.
TEST_F(LocalMenuTest, TheFolderBeingIndexedIsShownCutInTheMiddleWhenTooLong) {
    QString deep = tree("music");
    // Twelve nested folders add 338 characters to the path, far more than the label has room for.
    for (int i = 0; i < 12; ++i) deep += QStringLiteral("/a rather long folder name %1").arg(i);
    ASSERT_TRUE(QDir().mkpath(deep));
    state.LocalLocations.rows = {{"Music", deep}};
    form->show();
    auto* lblVer = form->findChild<QLabel*>("lblVer");
    QString status, tip;
    bool fits = false;
    test::CountingYield yield;
    yield.onYield = [&](int) {
        // The tooltip is set while the text is cut, so yields without it have nothing to measure.
        if (!lblVer->toolTip().startsWith("Indexing: ")) return;
        status = lblVer->text();
        tip = lblVer->toolTip();
        // The text must fit the label, and the label itself must end inside the window; a label
        // that grew past the edge would pass the first check alone.
        fits = lblVer->fontMetrics().horizontalAdvance(status) <= lblVer->contentsRect().width() &&
               lblVer->geometry().right() < form->centralWidget()->width();
    };
    form->setEventYield(&yield);
    const test::ModalWatch watch([](QWidget*) {});  // a results window, if any, closed at once
    item("ReScan")->trigger();

    EXPECT_EQ(tip, "Indexing: " + deep + "/");
    // An ellipsis with both the beginning and the final slash still there means that the cut was
    // made in the middle.
    EXPECT_TRUE(status.contains(QChar(0x2026))) << status.toStdString();
    EXPECT_TRUE(status.startsWith("Index")) << status.toStdString();
    EXPECT_TRUE(status.endsWith("/")) << status.toStdString();
    EXPECT_TRUE(fits) << status.toStdString();
    EXPECT_TRUE(lblVer->toolTip().isEmpty());  // the version again, whole
}

TEST_F(LocalMenuTest, ClosingTheWindowDuringARefreshKeepsTheListingBeingWritten) {
    // Listings are named by description and not by folder: the folder pics is written to
    // Photos.txt.
    state.LocalLocations.rows = {
        {"Music", tree("music")}, {"Docs", tree("docs")}, {"Photos", tree("pics")}};
    for (const char* d : {"Music", "Docs", "Photos"})
        ASSERT_TRUE(test::writeBytes(data + d + ".txt", "old"));
    test::CountingYield yield;
    yield.onYield = [&](int) {
        // The window title counts the locations. The check of Unloading keeps a later yield from
        // closing the form a second time while the title still says 2 of 3.
        if (form->windowTitle().endsWith("2 of 3") && !state.Unloading) form->close();
    };
    form->setEventYield(&yield);
    item("ReScan")->trigger();
    // Music was finished before the close and has its new listing. Docs was under way and keeps
    // the old one, with no temporary file left over, and Photos was not reached.
    EXPECT_TRUE(test::readBytes(data + "Music.txt").contains("music.dat"));
    EXPECT_EQ(test::readBytes(data + "Docs.txt"), "old");
    EXPECT_EQ(QDir(data).entryList({"*.tmp"}, QDir::Files), QStringList());
    EXPECT_EQ(test::readBytes(data + "Photos.txt"), "old");
    EXPECT_FALSE(state.RefreshBusy);
    EXPECT_FALSE(state.QuitDuringRefresh);
    EXPECT_TRUE(state.QuitPending);
}

// Quit while a refresh walks a tree, under the program's event loop: the walk stops at its
// next poll (after the first subfolder walked below the folder being read), the location keeps
// its old listing, no results window comes up though problems were found, and the loop ends at
// the next SndQTime tick.
TEST_F(LocalMenuTest, AQuitDuringARefreshEndsTheProgramWithoutResults) {
    const QString root = dir.filePath("trees/big");
    // Twenty-five folders below five others, so a walk that went on after the quit would show many
    // more than the three statuses allowed below.
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j)
            ASSERT_TRUE(test::writeBytes(root + QString("/%1/%2/f.dat").arg(i).arg(j), "x"));
    ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/写真")));
    state.LocalLocations.rows = {{"Big", root}};
    ASSERT_TRUE(test::writeBytes(data + "Big.txt", "old"));
    QLabel* lblVer = form->findChild<QLabel*>("lblVer");
    // The whole status: a long one is cut to the label, whole in its tooltip.
    auto status = [lblVer] {
        return lblVer->toolTip().isEmpty() ? lblVer->text() : lblVer->toolTip();
    };
    QStringList walkedAfterQuit;
    test::CountingYield yield;
    // The first status for the root triggers Quit from inside the refresh. From then on Unloading
    // is set, and each different status is noted as a folder still walked.
    yield.onYield = [&](int) {
        if (state.Unloading) {
            if (!walkedAfterQuit.contains(status())) walkedAfterQuit.append(status());
        } else if (status() == "Indexing: " + root + "/") {
            item("MenuQuit")->trigger();
        }
    };
    form->setEventYield(&yield);
    form->show();
    // The SndQTime tick ends the loop, not the last window closing.
    QApplication::setQuitOnLastWindowClosed(false);
    bool resultsShown = false;
    QTimer watch;  // closes a results window that should not have opened
    QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* results = qobject_cast<IndexProblemsWindow*>(w);
                results && results->isVisible()) {
                resultsShown = true;
                results->closeButton()->click();
            }
    });
    watch.start(10);
    // Ends the loop after ten seconds if the quit does not, so that a failure is reported instead
    // of hanging the test program.
    bool timedOut = false;
    QTimer timeout;
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    timeout.start(10000);
    // Runs once exec() has started, so the refresh and the quit take place inside the event loop
    // as they do in the program.
    QTimer::singleShot(0, form.get(), [&] { item("ReScan")->trigger(); });
    QApplication::exec();
    // The setting belongs to the whole application and would otherwise carry over to later tests.
    QApplication::setQuitOnLastWindowClosed(true);

    EXPECT_TRUE(state.QuitPending);
    EXPECT_LE(walkedAfterQuit.size(), 3) << walkedAfterQuit.join(u'\n').toStdString();
    EXPECT_FALSE(resultsShown);
    EXPECT_FALSE(timedOut);
    EXPECT_FALSE(form->findChild<QTimer*>("SndQTime")->isActive());
    // The refresh handler has returned, rather than being left part way through when the loop
    // ended.
    EXPECT_FALSE(form->localMenu().handlerRunning());
    EXPECT_EQ(test::readBytes(data + "Big.txt"), "old");
    EXPECT_TRUE(state.IndexProblems.isEmpty());
}

TEST_F(LocalMenuTest, AddLocalSavesAndRescans) {
    const QString docs = tree("docs");
    bool itemsDisabled = false;
    // Does the whole edit from inside the modal loop. The Yes is queued before Save is clicked,
    // since the question comes up during that click.
    test::ModalWatch watch([&](QWidget* modal) {
        auto* editor = qobject_cast<LocationEditor*>(modal);
        if (!editor) return;
        itemsDisabled = !item("AddLocal")->isEnabled() && !item("EditOffline")->isEnabled();
        editor->description()->setText("Docs");
        editor->path()->setText(docs);
        QTest::mouseClick(editor->addButton(), Qt::LeftButton);
        dialogs.answer(Answer::Yes);
        QTest::mouseClick(editor->saveLocalButton(), Qt::LeftButton);
    });
    item("AddLocal")->trigger();
    ASSERT_EQ(watch.what(), "brindle::LocationEditor");
    EXPECT_TRUE(itemsDisabled);
    EXPECT_EQ(state.LocalLocations.rows, QList<Location>({{"Docs", docs}}));
    // The listing is the proof that the save led to a rescan: Docs.txt did not exist before and
    // now names the file made by tree().
    EXPECT_TRUE(test::readBytes(data + "Docs.txt").contains("docs.dat"));
    EXPECT_TRUE(item("AddLocal")->isEnabled());
    EXPECT_TRUE(item("EditOffline")->isEnabled());
    EXPECT_TRUE(item("ReScan")->isEnabled());
    // The menu keeps no pointer to an editor that has been closed.
    EXPECT_EQ(form->localMenu().editor(), nullptr);
}

TEST_F(LocalMenuTest, EditOfflineOpensTheOfflineMode) {
    state.OfflineLists.rows = {{"Offline", "/lists/a.txt"}};
    // Stays empty if the callback never meets an editor, which a plain mode could not tell from a
    // real answer.
    std::optional<LocationEditor::ListMode> mode;
    QList<Location> rows;
    test::ModalWatch watch([&](QWidget* modal) {
        auto* editor = qobject_cast<LocationEditor*>(modal);
        if (!editor) return;
        mode = editor->listMode();
        // Copied while the editor is open, because it is closed by the time the trigger returns.
        rows = editor->rows();
        QTest::mouseClick(editor->cancelButton(), Qt::LeftButton);
    });
    item("EditOffline")->trigger();
    ASSERT_EQ(watch.what(), "brindle::LocationEditor");
    EXPECT_EQ(mode, LocationEditor::ListMode::Offline);
    EXPECT_EQ(rows, state.OfflineLists.rows);
    EXPECT_EQ(state.OfflineLists.rows, QList<Location>({{"Offline", "/lists/a.txt"}}));
}

}  // namespace
}  // namespace brindle
