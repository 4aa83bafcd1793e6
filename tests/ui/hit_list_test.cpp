/*
 * Checks what the hit list offers for a hit: its item menu, its columns and tooltips, and the
 * image preview. Tests put rows and files in place through the fixture, select a row, send a click
 * or key to the list and then read the item menu, the widget with the focus or the recorded
 * dialogs. The fixture's state can be changed after the form exists, because the menu takes up the
 * enqueue command when it opens. Only the location Music is known to the state, so hits with
 * another volume name have no file to act on.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <QToolTip>

#include "support/qt_print.h"
#include "ui/hit_list_fixture.h"
#include "ui/image_preview.h"

namespace brindle {
namespace {

using HitListTest = test::HitListFixture;

// Finds an item by its object name, which stays the same when the caption changes, as with
// Enqueue. Callers use the result unchecked, so the name must exist.
QAction* item(QMenu* menu, const char* name) {
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String(name)) return a;
    return nullptr;
}

// The captions of the items the menu shows, in order.
QStringList shownItems(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
        if (a->isVisible()) out.append(a->text());
    return out;
}

struct MenuCase {
    const char* fileName;
    bool preview;
    bool enqueue;
    // Offered only where an image reader for the ending is installed (a plug-in).
    bool ifReadable = false;
};

class HitMenuItems : public HitListTest, public ::testing::WithParamInterface<MenuCase> {};

TEST_P(HitMenuItems, OfferWhatTheFileOnDiskEndsWith) {
    const MenuCase& c = GetParam();
    addFileAndHit(QString::fromUtf8(c.fileName));
    form->show();
    select(0);
    rightClick(0);
    QMenu* menu = form->itemMenu();
    ASSERT_TRUE(menu->isVisible());
    // Built in the menu's order, as whole lists are compared below: for x.mp3 it becomes Open,
    // Open Containing Folder, Enqueue, Copy Path.
    QStringList expected = {"O&pen", "Open Containing &Folder"};
    const QByteArray suffix =
        QFileInfo(QString::fromUtf8(c.fileName)).suffix().toLower().toLatin1();
    // Qt lists its formats in lower case, hence the lowered suffix. A case marked ifReadable
    // expects the preview only if the installed Qt can read it; x.webp without its plug-in gets
    // three items.
    if (c.preview && (!c.ifReadable || QImageReader::supportedImageFormats().contains(suffix)))
        expected.append("Preview &Image");
    if (c.enqueue) expected.append("&Enqueue (no media player found)");
    expected.append("&Copy Path");
    EXPECT_EQ(shownItems(menu), expected);
    EXPECT_EQ(menu->defaultAction(), item(menu, "CtLaunch"));
    menu->hide();
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Endings, HitMenuItems,
    ::testing::Values(MenuCase{"x.JPG", true, false}, MenuCase{"x.jpeg", true, false},
                      MenuCase{"x.png", true, false}, MenuCase{"x.Png", true, false},
                      MenuCase{"x.bmp", true, false}, MenuCase{"x.webp", true, false, true},
                      MenuCase{"x.tif", true, false, true}, MenuCase{"x.tiff", true, false, true},
                      // No reader of this system draws Windows metafiles.
                      MenuCase{"x.wmf", false, false}, MenuCase{"x.emf", false, false},
                      MenuCase{"x.gif", true, false}, MenuCase{"x.mp3", false, true},
                      MenuCase{"x.wav", false, true}, MenuCase{"x.txt", false, false},
                      MenuCase{"ab", false, false}),
    [](const auto& info) {
        // Test names take letters, digits and underscores, so x.JPG becomes x_JPG. The cast keeps
        // isalnum within its range for bytes above 127.
        std::string name;
        for (const char* p = info.param.fileName; *p; ++p)
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

TEST_F(HitListTest, TheEndingIsTakenFromTheNameOnDiskNotTheNameColumn) {
    ASSERT_TRUE(test::writeBytes(music() + QStringLiteral("/cut name.mp3"), "x"));
    // The row holds only the first six characters of the name; Enqueue can appear only if the hit
    // is matched to the .mp3 on disk.
    addHit(QStringLiteral("Music"), music() + u'/', QStringLiteral("cut na"));
    state.EnqueueCommand = QStringLiteral("audacious -e");
    form->show();
    select(0);
    rightClick(0);
    EXPECT_EQ(shownItems(form->itemMenu()), QStringList({"O&pen", "Open Containing &Folder",
                                                         "&Enqueue (Audacious)", "&Copy Path"}));
    EXPECT_TRUE(item(form->itemMenu(), "CTQueue")->isEnabled());
    form->itemMenu()->hide();

    // E stays the access key when the player's name holds an "&" of its own.
    state.EnqueueCommand = QStringLiteral("\"rock&roll\" -e");
    // The new command shows at the next opening. Of the caption's ampersands the first marks E,
    // and the doubled one is drawn as a single one.
    rightClick(0);
    EXPECT_EQ(item(form->itemMenu(), "CTQueue")->text(), "&Enqueue (rock&&roll)");
    form->itemMenu()->hide();
}

TEST_F(HitListTest, NoMenuForAHitThatIsNotOnDiskNorForOtherButtons) {
    addFileAndHit(QStringLiteral("here.mp3"));
    addHit(QStringLiteral("CD1"), QStringLiteral("/music/"), QStringLiteral("main.mp3"));
    addHit(QStringLiteral("Music"), music() + u'/', QStringLiteral("gone.mp3"));
    form->show();
    // Below the last row: nothing is selected.
    const QPoint below = rowCentre(2) + QPoint(0, 3 * form->hitList()->rowHeight(0));
    QTest::mouseClick(form->hitList()->viewport(), Qt::RightButton, {}, below);
    EXPECT_FALSE(form->itemMenu()->isVisible());
    // Row 1 has a volume that is no known location, and row 2 a file that was never written.
    for (int row : {1, 2}) {
        select(row);
        rightClick(row);
    }
    // Row 0 has its file, so here only the button keeps the menu away. The check below covers the
    // rows above as well.
    select(0);
    QTest::mouseClick(form->hitList()->viewport(), Qt::LeftButton, {}, rowCentre(0));
    QTest::mouseClick(form->hitList()->viewport(), Qt::MiddleButton, {}, rowCentre(0));
    EXPECT_FALSE(form->itemMenu()->isVisible());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(HitListTest, ARejectedPathIsReportedAndGetsNoMenu) {
    // No folder can have a name of 300 characters.
    ASSERT_TRUE(QDir().mkpath(music()));
    // The folder above exists, so it is the long name itself that the file system turns down and
    // not a missing parent.
    addHit(QStringLiteral("Music"), music() + u'/' + QString(300, u'n') + u'/',
           QStringLiteral("a.mp3"));
    form->show();
    select(0);
    rightClick(0);
    EXPECT_FALSE(form->itemMenu()->isVisible());
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].startsWith(QStringLiteral("Bad file name Launching: ")));
}

TEST_F(HitListTest, AnActionThatCannotStartSaysSo) {
    addFileAndHit(QStringLiteral("song.mp3"));
    select(0);
    // Qt's offscreen platform has no desktop to hand files to.
    item(form->itemMenu(), "CtLaunch")->trigger();
    // The command is looked up when the action runs. Neither action needs the menu or the window
    // to be shown.
    state.EnqueueCommand = QStringLiteral("no-such-player -e");
    form->hitActions().enqueueSelectedHit();
    EXPECT_EQ(
        dialogs.messages(),
        QStringList({"No program of this desktop could be asked to open " + music() + "/song.mp3.",
                     "The media player command \"no-such-player -e\" could not be "
                     "started. Set the Enqueue Command in File > Options."}));
}

class HitMenuKeys : public HitListTest,
                    public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(HitMenuKeys, ShowTheMenuUnderTheSelectedRow) {
    addFileAndHit(QStringLiteral("a.txt"));
    addFileAndHit(QStringLiteral("b.txt"));
    form->show();
    // The second row is used, so that a menu placed under the first one would not pass.
    select(1);
    form->hitList()->setFocus();
    QTest::keyClick(form->hitList(), Qt::Key(GetParam().first),
                    Qt::KeyboardModifiers(GetParam().second));
    QMenu* menu = form->itemMenu();
    ASSERT_TRUE(menu->isVisible());
    const QRect row = form->hitList()->visualRect(form->hitList()->model()->index(1, 0));
    const QPoint below = form->hitList()->viewport()->mapToGlobal(row.bottomLeft());
    EXPECT_LE(std::abs(menu->pos().y() - below.y()), 2);
    menu->hide();
}

INSTANTIATE_TEST_SUITE_P(Keys, HitMenuKeys,
                         ::testing::Values(std::pair{int(Qt::Key_Menu), int(Qt::NoModifier)},
                                           std::pair{int(Qt::Key_F10), int(Qt::ShiftModifier)}));

TEST_F(HitListTest, TabAndShiftTabLeaveTheListInTheWindowsFocusOrder) {
    addFileAndHit(QStringLiteral("a.txt"));
    addFileAndHit(QStringLiteral("b.txt"));
    form->show();
    // The application's focusWidget() is null without an active window.
    QApplication::setActiveWindow(form.get());
    select(0);
    form->hitList()->setFocus();
    // A table view would by default use Tab to step through its cells; here it has to leave the
    // list instead, and Shift+Tab must come back and then go on to Find.
    QTest::keyClick(form->hitList(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "DesMatch");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "HitList");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "Find");
}

// ---- cells and columns ------------------------------------------------------------------

TEST_F(HitListTest, ColumnsKeepRoomForTheirCaptionsAndTheirWidestSize) {
    QHeaderView* header = form->hitList()->horizontalHeader();
    // No rows exist yet, so these widths cannot come from the contents.
    for (int column : {HitModel::Match, HitModel::Size, HitModel::Date})
        EXPECT_GE(header->sectionSize(column), header->sectionSizeHint(column)) << column;
    addHit(QStringLiteral("CD1"), QStringLiteral("/a/"), QStringLiteral("big.iso"), 1500000000);
    const QString size = form->hitModel().text(0, HitModel::Size);
    // 1500000000 / 1048576 = 1430.51, so mb counts 1024 x 1024 bytes.
    EXPECT_EQ(size, "1430.51mb");
    EXPECT_GT(header->sectionSize(HitModel::Size),
              form->hitList()->fontMetrics().horizontalAdvance(size));
}

TEST_F(HitListTest, ACutCellShowsItsWholeTextAsATooltip) {
    const QString folder = QStringLiteral(
        "/very/long/folder/path/that/no/column/of/the/list/"
        "shows/whole/when/the/window/is/small/");
    addHit(QStringLiteral("CD1"), folder, QStringLiteral("a.txt"));
    form->show();
    QTableView* list = form->hitList();
    // Sends the help event straight to the viewport instead of waiting for a hover, and gives an
    // empty string when no tooltip came up.
    auto tooltipAt = [&](int column) {
        const QPoint at = list->visualRect(list->model()->index(0, column)).center();
        QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    // The tooltip is shared by the whole program, so the cell without one is tried first, while
    // the folder's cannot be showing yet.
    EXPECT_EQ(tooltipAt(HitModel::Name), QString());  // shown whole
    EXPECT_EQ(tooltipAt(HitModel::Folder), folder);
}

// ---- image preview -------------------------------------------------------------------------

class ImagePreviewTest : public HitListTest {
protected:
    // Writes a plain picture under root and returns its path. save takes the format from the
    // name's ending and makes no folders, so the folder is created first.
    QString picture(const char* name, QSize size) {
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = root.filePath(QString::fromLatin1(name));
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path));
        return path;
    }
};

TEST_F(ImagePreviewTest, OneWindowShowsEachPictureFittedAtItsDesignSize) {
    form->move(180, 120);
    form->show();
    form->hitActions().showImagePreview(picture("wide.png", {400, 300}));
    ImagePreview* preview = form->imagePreview();
    ASSERT_NE(preview, nullptr);
    // Over the main window, not at the screen's corner (a few pixels for the frames).
    EXPECT_LE(
        (preview->frameGeometry().center() - form->frameGeometry().center()).manhattanLength(), 8);
    EXPECT_TRUE(preview->isVisible());
    EXPECT_EQ(preview->windowTitle(), "Image Preview");
    EXPECT_EQ(preview->parentWidget(), nullptr);
    // 5640 x 5295 twips at 15 twips a pixel; 4:3 is fitted to the width, less the border.
    EXPECT_EQ(preview->size(), QSize(376, 353));
    EXPECT_EQ(preview->picBox()->size(), preview->size());
    // The width is 376 less 2 pixels on each side, 372.
    EXPECT_EQ(preview->pic()->geometry(), QRect(2, 2, 372, 278));

    preview->showMinimized();
    form->hitActions().showImagePreview(picture("tall.png", {100, 400}));
    EXPECT_EQ(form->imagePreview(), preview);
    EXPECT_FALSE(preview->isMinimized());
    // Now the height is the limit: 353 less 2 pixels at top and bottom is 349.
    EXPECT_EQ(preview->pic()->size(), QSize(84, 349));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(ImagePreviewTest, APictureQtCannotReadIsNamedInAMessageAndOpensNoWindow) {
    const QString damaged = root.filePath(QStringLiteral("damaged.jpg"));
    // The file exists and has a picture's ending, so only its content can make the reading fail.
    ASSERT_TRUE(test::writeBytes(damaged, "\xff\xd8\xff\xe0 not really a picture"));
    form->hitActions().showImagePreview(damaged);
    EXPECT_EQ(form->imagePreview(), nullptr);
    ASSERT_EQ(dialogs.messages().size(), 1);
    EXPECT_TRUE(dialogs.messages()[0].contains(damaged));
}

TEST_F(ImagePreviewTest, ClosingDiscardsTheWindowAndTheMainWindowsCloseClosesIt) {
    form->hitActions().showImagePreview(picture("a.png", {10, 10}));
    form->imagePreview()->close();
    // Closing only posts the deletion, and without an event loop the test has to deliver it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->imagePreview(), nullptr);
    form->hitActions().showImagePreview(picture("a.png", {10, 10}));
    QTest::keyClick(form->imagePreview(), Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->imagePreview(), nullptr);
    form->hitActions().showImagePreview(picture("b.png", {10, 10}));
    // Called directly, so the form itself stays open and can be asked for the preview afterwards.
    form->closeOtherWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(form->imagePreview(), nullptr);
}

TEST_F(ImagePreviewTest, PreviewItemShowsThePictureOfTheSelectedHit) {
    // Saved as music/cover.jpg under root, inside the location Music, so the hit added below leads
    // to it.
    const QString path = picture("music/cover.jpg", {30, 30});
    addHit(QStringLiteral("Music"), music() + u'/', QStringLiteral("cover.jpg"));
    select(0);
    // The item works on the selected row, without the menu being opened.
    item(form->itemMenu(), "ShowPreview")->trigger();
    ASSERT_NE(form->imagePreview(), nullptr);
    EXPECT_FALSE(form->imagePreview()->pic()->pixmap().isNull());
}

}  // namespace
}  // namespace brindle
