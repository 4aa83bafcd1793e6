#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QUrl>

#include "desktop_programs.h"
#include "support/qt_print.h"
#include "ui/hit_list_fixture.h"

namespace brindle {
namespace {

// The hit list's actions through the real desktop: the opener and the player are stand-ins
// that record what they were asked to open.
class HitListActions : public test::HitListFixture {
protected:
    void SetUp() override {
        programs.forget();
        test::HitListFixture::SetUp();
        addFileAndHit(QStringLiteral("first.mp3"));
        addFileAndHit(QStringLiteral("second song.mp3"));
        form->show();
        select(1);
    }
    // Gives an empty string unless the opener got exactly one argument, so a call that never came,
    // or one with its path split at the blank, fails the comparison in the tests.
    QString openedFile() const {
        const QStringList args = programs.arguments(QStringLiteral("xdg-open"));
        return args.size() == 1 ? QUrl(args[0]).toLocalFile() : QString();
    }
    // Right-clicks the selected row and picks the item from the menu that opens.
    void choose(const char* itemName) {
        rightClick(1);
        ASSERT_TRUE(form->itemMenu()->isVisible());
        for (QAction* a : form->itemMenu()->actions())
            if (a->objectName() == QLatin1String(itemName)) a->trigger();
        form->itemMenu()->hide();
    }
    void doubleClick(int row) {
        QTest::mouseClick(form->hitList()->viewport(), Qt::LeftButton, {}, rowCentre(row));
        QTest::mouseDClick(form->hitList()->viewport(), Qt::LeftButton, {}, rowCentre(row));
    }

    test::StandInPrograms& programs = test::desktopPrograms();
};

TEST_F(HitListActions, DoubleClickOpensTheFile) {
    doubleClick(1);
    EXPECT_EQ(openedFile(), music() + QStringLiteral("/second song.mp3"));
}

TEST_F(HitListActions, EnterOpensTheSelectedFile) {
    form->hitList()->setFocus();
    QTest::keyClick(form->hitList(), Qt::Key_Return);
    EXPECT_EQ(openedFile(), music() + QStringLiteral("/second song.mp3"));
}

TEST_F(HitListActions, OpenContainingFolderOpensTheFolder) {
    choose("CTOpFolder");
    EXPECT_EQ(openedFile(), music() + u'/');
}

TEST_F(HitListActions, EnqueueHandsTheFileToThePlayer) {
    // The player has to exist under the name that begins the command; the rest of the command,
    // here -e, comes before the path as an argument of its own.
    programs.add(QStringLiteral("qmmp"));
    state.EnqueueCommand = QStringLiteral("qmmp -e");
    choose("CTQueue");
    EXPECT_EQ(programs.arguments(QStringLiteral("qmmp")),
              (QStringList{QStringLiteral("-e"), music() + QStringLiteral("/second song.mp3")}));
}

TEST_F(HitListActions, AHitThatIsNotOnDiskOpensNothing) {
    addHit(QStringLiteral("CD1"), QStringLiteral("/music/"), QStringLiteral("main.mp3"));
    // The new hit follows the two from SetUp, so it is row 2.
    select(2);
    doubleClick(2);
    form->hitList()->setFocus();
    QTest::keyClick(form->hitList(), Qt::Key_Return);
    EXPECT_TRUE(programs.arguments(QStringLiteral("xdg-open"), 300).isEmpty());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

}  // namespace
}  // namespace brindle
