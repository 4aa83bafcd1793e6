/*
 * Checks the help window by itself and then through HelpMenu, which finds the page files, creates
 * the window and keeps track of it. The window tests set StartingAddress before show, because the
 * page is loaded at that moment, and read the result back as plain text from the browser widget.
 * The menu tests work on temporary folders and watch windows through QPointer, which turns null
 * once the window is destroyed. A window closed by the user is deleted later, so those tests
 * deliver the deferred deletion themselves. The last tests read the pages shipped beside the
 * program.
 */
#include "ui/help_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <memory>

#include "indexing/location_rules.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "ui/help_menu.h"

namespace brindle {
namespace {

bool anyMessageBox() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(w) && w->isVisible()) return true;
    return false;
}

QString pageText(HelpWindow* w) {
    return w->findChild<QTextBrowser*>("brwWebBrowser")->toPlainText();
}

// ---- help window ---------------------------------------------------------------------------

TEST(FrmBrowserLayout, PageRectLeavesTheDesignMargins) {
    // The width loses 45 + 55 twips and the height 60 + 40: 9150 - 100 = 9050 and 6225 - 100 =
    // 6125.
    EXPECT_EQ(HelpWindow::pageRectTwips({9150, 6225}), QRectF(45, 60, 9050, 6125));
    EXPECT_EQ(HelpWindow::pageRectTwips({3000, 2000}), QRectF(45, 60, 2900, 1900));
}

class FrmBrowserResize : public ::testing::TestWithParam<QSize> {};

// Margins measured back in twips, within a pixel of 45 left, 55 right, 60 top and 40 bottom.
TEST_P(FrmBrowserResize, KeepsTheMarginsAfterEveryResize) {
    HelpWindow w;
    w.show();
    w.resize(GetParam());
    auto* page = w.findChild<QTextBrowser*>("brwWebBrowser");
    ASSERT_NE(page, nullptr);
    // Twips per pixel, at 1440 to the inch: 15 at 96 dpi. One pixel's worth is the tolerance
    // below, as widget geometry is in whole pixels.
    const double tx = 1440.0 / w.logicalDpiX();
    const double ty = 1440.0 / w.logicalDpiY();
    const QRect g = page->geometry();
    EXPECT_NEAR(g.left() * tx, 45, tx);
    EXPECT_NEAR(g.top() * ty, 60, ty);
    EXPECT_NEAR((w.width() - g.x() - g.width()) * tx, 55, tx);
    EXPECT_NEAR((w.height() - g.y() - g.height()) * ty, 40, ty);
}

// At 96 dpi 610 x 415 is the design size, 9150 / 15 by 6225 / 15. The checks use the size the
// window really has, so they hold even if it does not shrink to 40 x 30.
INSTANTIATE_TEST_SUITE_P(Sizes, FrmBrowserResize,
                         ::testing::Values(QSize(610, 415), QSize(1200, 900), QSize(300, 200),
                                           QSize(40, 30)));

TEST(HelpWindow, OpensAtTheDesignSizeWithItsCaption) {
    HelpWindow w;
    w.show();
    EXPECT_EQ(w.objectName(), "frmBrowser");
    EXPECT_EQ(w.windowTitle(), "Brindle Help");
    const double tx = 1440.0 / w.logicalDpiX();
    const double ty = 1440.0 / w.logicalDpiY();
    EXPECT_NEAR(w.width() * tx, 9150, tx);
    EXPECT_NEAR(w.height() * ty, 6225, ty);
}

TEST(HelpWindow, EmptyStartingAddressShowsAnEmptyPage) {
    HelpWindow w;
    w.show();
    EXPECT_TRUE(pageText(&w).isEmpty());
    EXPECT_TRUE(w.findChild<QTextBrowser*>("brwWebBrowser")->source().isEmpty());
}

TEST(HelpWindow, MissingPageShowsItsOwnErrorPageAndNoMessage) {
    QTemporaryDir dir;
    HelpWindow w;
    w.StartingAddress = dir.filePath("nothere.htm");
    w.show();
    EXPECT_TRUE(pageText(&w).contains("Page not found"));
    EXPECT_TRUE(pageText(&w).contains("nothere.htm"));
    EXPECT_FALSE(anyMessageBox());
}

TEST(HelpWindow, StartingAddressIsReadOnlyWhenTheWindowLoads) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeBytes(dir.filePath("a.htm"), "<p>Page A</p>"));
    ASSERT_TRUE(test::writeBytes(dir.filePath("b.htm"), "<p>Page B</p>"));
    HelpWindow w;
    w.StartingAddress = dir.filePath("a.htm");
    w.show();
    EXPECT_EQ(pageText(&w), "Page A");
    // Set after the first load, so hiding and showing again must not pick it up.
    w.StartingAddress = dir.filePath("b.htm");
    w.hide();
    w.show();
    EXPECT_EQ(pageText(&w), "Page A");
}

TEST(HelpWindow, RelativeLinksBetweenPagesResolveBesideThePage) {
    QTemporaryDir dir;
    ASSERT_TRUE(test::writeBytes(dir.filePath("a.htm"), "<a href=\"b.htm\">to B</a>"));
    ASSERT_TRUE(test::writeBytes(dir.filePath("b.htm"), "<p>Page B</p>"));
    HelpWindow w;
    w.StartingAddress = dir.filePath("a.htm");
    w.show();
    auto* page = w.findChild<QTextBrowser*>("brwWebBrowser");
    EXPECT_TRUE(page->openLinks());
    EXPECT_TRUE(page->openExternalLinks());
    // The address is relative to the page shown: b.htm lies in the temporary folder beside a.htm,
    // so it is found only if a.htm's location is the base.
    page->setSource(QUrl("b.htm"));  // what a click on the link does
    EXPECT_EQ(pageText(&w), "Page B");
}

// ---- help menu -----------------------------------------------------------------------------

class HelpMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::writeBytes(dir.filePath("genhelp.htm"), "<p>Usage page</p>"));
        ASSERT_TRUE(test::writeBytes(dir.filePath("relinfo.htm"), "<p>Release page</p>"));
    }
    QTemporaryDir dir;
    QTemporaryDir empty;
    // Declared after the folders, whose paths it takes, and so destroyed before they are removed.
    // The folder empty comes first in the search.
    HelpMenu menu{{empty.path(), dir.path()}};
};

TEST_F(HelpMenuTest, PagePathTakesTheFirstFolderThatHoldsThePage) {
    ASSERT_TRUE(test::writeBytes(empty.filePath("relinfo.htm"), "<p>first</p>"));
    EXPECT_EQ(menu.pagePath("genhelp.htm"), dir.filePath("genhelp.htm"));
    EXPECT_EQ(menu.pagePath("relinfo.htm"), empty.filePath("relinfo.htm"));
    // Found nowhere, a page gets its path in the first folder, which the window then reports as
    // missing.
    EXPECT_EQ(menu.pagePath("missing.htm"), empty.filePath("missing.htm"));
}

TEST_F(HelpMenuTest, SecondChoiceBringsTheWindowBackWithItsPageUnchanged) {
    menu.showUsage();
    HelpWindow* w = menu.helpWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->parentWidget(), nullptr);
    EXPECT_EQ(pageText(w), "Usage page");

    // A minimised window still counts as open: the second choice restores it and does not load the
    // other page.
    w->showMinimized();
    menu.showReleaseInfo();
    EXPECT_EQ(menu.helpWindow(), w);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->isMinimized());
    EXPECT_EQ(pageText(w), "Usage page");
}

TEST_F(HelpMenuTest, AfterTheUserClosesItTheNextChoiceOpensTheNewPage) {
    menu.showUsage();
    QPointer<HelpWindow> first = menu.helpWindow();
    first->close();  // the close box: deleted when the event loop gets to it

    // The closed window still exists here, as its deletion is only posted, yet the menu must make
    // a new one and not bring the old one back.
    menu.showReleaseInfo();
    ASSERT_NE(menu.helpWindow(), nullptr);
    EXPECT_TRUE(menu.helpWindow()->isVisible());
    EXPECT_EQ(pageText(menu.helpWindow()), "Release page");
    // Delivers the pending deletion without an event loop. The old window's end must not make the
    // menu lose the new one.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(menu.helpWindow(), nullptr);
    EXPECT_TRUE(menu.helpWindow()->isVisible());
}

TEST_F(HelpMenuTest, MissingPageOpensTheWindowWithoutAMessage) {
    HelpMenu nowhere({empty.path()});
    nowhere.showUsage();
    ASSERT_NE(nowhere.helpWindow(), nullptr);
    EXPECT_TRUE(pageText(nowhere.helpWindow()).contains("Page not found"));
    EXPECT_FALSE(anyMessageBox());
}

TEST_F(HelpMenuTest, CloseAndDestructionTakeTheWindowAlong) {
    menu.showUsage();
    QPointer<HelpWindow> w = menu.helpWindow();
    // Unlike the close box, this destroys the window at once: no events are processed before the
    // check.
    menu.close();
    EXPECT_TRUE(w.isNull());
    {
        HelpMenu scoped({dir.path()});
        scoped.showUsage();
        w = scoped.helpWindow();
    }
    EXPECT_TRUE(w.isNull());
}

TEST_F(HelpMenuTest, EscAndCtrlWCloseTheWindow) {
    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        menu.showUsage();
        QPointer<HelpWindow> w = menu.helpWindow();
        // Shortcuts fire only in the active window, so the key has to wait for it.
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        // The keys reach the page view, which has the focus inside the window.
        QTest::keyClick(w->pageView(), key.key(), key.keyboardModifiers());
        EXPECT_FALSE(w->isVisible()) << QKeySequence(key).toString().toStdString();
        // Each round must end with the window gone, so that the next showUsage opens a fresh one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(w.isNull());
    }
}

TEST_F(HelpMenuTest, OpensCentredOnTheMainWindowInsideTheScreen) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget main;
    // Closes the last help window first, so that the next one is placed anew, then makes main the
    // active window before the menu opens its own. The menu is given no pointer to main. A lambda
    // that returns a value cannot use ASSERT, so the callers check for null.
    auto openOver = [&](const QRect& mainPlace) -> HelpWindow* {
        menu.close();
        main.setGeometry(mainPlace);
        main.show();
        main.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main));
        menu.showUsage();
        return menu.helpWindow();
    };
    // Room all round: centred (a pixel for the rounding of the halves).
    HelpWindow* w =
        openOver(QRect(QPoint(), QSize(500, 400)).translated(screen.center() - QPoint(250, 200)));
    ASSERT_NE(w, nullptr);
    // The Manhattan length adds both axes, so 2 allows one pixel in each.
    EXPECT_LE((w->frameGeometry().center() - main.frameGeometry().center()).manhattanLength(), 2);
    // A main window at the screen's right edge: moved back inside, against that edge.
    w = openOver(QRect(screen.right() - 200, screen.top() + 40, 500, 400));
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(screen.contains(w->frameGeometry()));
    // Both right() values are the last pixel column inside, so equal values mean touching the edge
    // and not crossing it.
    EXPECT_EQ(w->frameGeometry().right(), screen.right());
}

TEST_F(HelpMenuTest, ReopensAtTheSizeItWasClosedAt) {
    menu.showUsage();
    const QSize design = menu.helpWindow()->size();
    menu.helpWindow()->resize(design + QSize(90, 60));
    menu.helpWindow()->close();  // the close box
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    menu.showReleaseInfo();
    ASSERT_NE(menu.helpWindow(), nullptr);
    // The first window is gone by now, so the size must have been kept by the menu.
    EXPECT_EQ(menu.helpWindow()->size(), design + QSize(90, 60));
    // A new run of the program starts at the design size again.
    HelpMenu fresh({dir.path()});
    // The other menu still has its enlarged window, so this also shows that menus do not share the
    // size.
    fresh.showUsage();
    EXPECT_EQ(fresh.helpWindow()->size(), design);
}

// The pages are copied beside the program at build time and are found there first.
TEST(HelpPages, ShipBesideTheProgram) {
    HelpMenu menu;
    EXPECT_EQ(HelpMenu::defaultFolders().first(), QCoreApplication::applicationDirPath());
    for (const QString& page : {HelpMenu::usagePage(), HelpMenu::releasePage()}) {
        const QString path = menu.pagePath(page);
        EXPECT_TRUE(QFileInfo(path).isFile()) << path.toStdString();
        EXPECT_EQ(QFileInfo(path).absolutePath(), QCoreApplication::applicationDirPath());
    }
    EXPECT_TRUE(test::readBytes(menu.pagePath("genhelp.htm")).contains("brindle-cli find"));
    // The release page must name the version being built, such as 1.2.30, so it has to be updated
    // with each version change.
    EXPECT_TRUE(test::readBytes(menu.pagePath("relinfo.htm"))
                    .contains(QByteArray::number(BRINDLE_VERSION_MAJOR) + "." +
                              QByteArray::number(BRINDLE_VERSION_MINOR) + "." +
                              QByteArray::number(BRINDLE_VERSION_REVISION)));
}

// The usage page tells what the location editor does and refuses: no description for an offline
// list (that mode has no description box), and the description's limits as the editor checks
// them.
TEST(HelpPages, TheUsagePageSaysWhatTheLocationEditorDoes) {
    const QString page = QString::fromUtf8(test::readBytes(HelpMenu().pagePath("genhelp.htm")));
    const qsizetype offline = page.indexOf(QStringLiteral("<a name=\"offline\">"));
    ASSERT_GE(offline, 0);
    // The section runs up to the next named anchor, so one must follow. Searching from offline + 1
    // keeps the offline anchor from finding itself.
    const QString offlineSection =
        page.sliced(offline, page.indexOf(QStringLiteral("<a name="), offline + 1) - offline);
    EXPECT_FALSE(offlineSection.contains(QStringLiteral("description"), Qt::CaseInsensitive));
    EXPECT_TRUE(offlineSection.contains(QStringLiteral("F2")));
    EXPECT_TRUE(page.contains(QStringLiteral("at most %1 letters").arg(longestDescriptionBytes())));
    const QRegularExpression listed(QStringLiteral("any of the characters\\s+<tt>([^<]*)</tt>"));
    const QRegularExpressionMatch match = listed.match(page);
    ASSERT_TRUE(match.hasMatch());
    // Spaces between the characters on the page do not count, but their order does.
    EXPECT_EQ(match.captured(1).remove(u' '), location_rules::kForbiddenCharacters);
}

}  // namespace
}  // namespace brindle
