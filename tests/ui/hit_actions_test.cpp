#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QMenu>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include "search/hit_row_format.h"
#include "ui/hit_list_actions.h"
#include "ui/hit_list_fixture.h"

namespace brindle {
namespace {

using HitActionsTest = test::HitListFixture;

enum class Gesture { DoubleClick, Enter, RightClick };

struct UnreachableCase {
    const char* name;
    // From the location "Music", its file since deleted; else from the main listing file.
    bool local;
};

class UnreachableHit : public HitActionsTest,
                       public ::testing::WithParamInterface<std::tuple<UnreachableCase, Gesture>> {
protected:
    void act(Gesture gesture) {
        switch (gesture) {
            case Gesture::DoubleClick:
                // A real double-click is a click and then the double-click event.
                QTest::mouseClick(form->hitList()->viewport(), Qt::LeftButton, {}, rowCentre(0));
                QTest::mouseDClick(form->hitList()->viewport(), Qt::LeftButton, {}, rowCentre(0));
                break;
            case Gesture::Enter:
                form->hitList()->setFocus();
                QTest::keyClick(form->hitList(), Qt::Key_Return);
                break;
            case Gesture::RightClick:
                rightClick(0);
                break;
        }
    }
};

// A hit the actions cannot reach says why in the status bar, whichever way it is asked for, and
// nothing else happens: no menu, no message box.
TEST_P(UnreachableHit, SaysWhyInTheStatusBar) {
    const auto& [c, gesture] = GetParam();
    const QString name = QStringLiteral("gone.mp3");
    if (c.local) {
        addHit(QStringLiteral("Music"), music() + u'/', name);
    } else {
        addHit(QStringLiteral("Jazz Collection"), QStringLiteral("/music/jazz/"), name);
    }
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    select(0);
    act(gesture);
    const QString expected =
        c.local ? hit_list_text::kGone + QDir::toNativeSeparators(music() + u'/' + name)
                : QString(hit_list_text::kNotLocal);
    EXPECT_EQ(form->statusBar()->currentMessage(), expected);
    EXPECT_FALSE(form->itemMenu()->isVisible());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

std::string caseName(const ::testing::TestParamInfo<UnreachableHit::ParamType>& info) {
    const char* const gestures[] = {"DoubleClick", "Enter", "RightClick"};
    return std::string(std::get<0>(info.param).name) + gestures[int(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(Hits, UnreachableHit,
                         ::testing::Combine(::testing::Values(UnreachableCase{"MainListing", false},
                                                              UnreachableCase{"Deleted", true}),
                                            ::testing::Values(Gesture::DoubleClick, Gesture::Enter,
                                                              Gesture::RightClick)),
                         caseName);

// Once a hit can be reached again (another row selected, its menu shown), the status bar no
// longer speaks of the old one.
TEST_F(HitActionsTest, AReachableHitClearsTheOldReason) {
    addHit(QStringLiteral("Jazz Collection"), QStringLiteral("/music/jazz/"),
           QStringLiteral("x.mp3"));
    addFileAndHit(QStringLiteral("there.mp3"));
    form->show();
    select(0);
    rightClick(0);
    EXPECT_EQ(form->statusBar()->currentMessage(), hit_list_text::kNotLocal);
    select(1);
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
    rightClick(1);
    EXPECT_TRUE(form->itemMenu()->isVisible());
    form->itemMenu()->hide();
    EXPECT_TRUE(form->statusBar()->currentMessage().isEmpty());
}

// Tab into the list makes its current row the selected one, which Enter then acts on.
TEST_F(HitActionsTest, TheKeyboardReachesAHitWithoutAClick) {
    addHit(QStringLiteral("Jazz Collection"), QStringLiteral("/music/jazz/"),
           QStringLiteral("x.mp3"));
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->findButton()->setFocus(Qt::TabFocusReason);
    QTest::keyClick(form->findButton(), Qt::Key_Tab);
    ASSERT_TRUE(form->hitList()->hasFocus());
    QTest::keyClick(form->hitList(), Qt::Key_Return);
    EXPECT_EQ(form->statusBar()->currentMessage(), hit_list_text::kNotLocal);
}

// Ctrl+C copies the selected row as brindle-cli prints it; the item menu's Copy Path copies the
// path of the file on disk.
TEST_F(HitActionsTest, CopyGivesTheCliRowAndThePath) {
    const QByteArray name = "Jazz Live at the Club part 1.mp3";
    const std::string_view dateText = "3/14/2004 9:26:53 PM";
    Hit hit;
    hit.score = 75;
    hit.name = std::string_view(name.constData(), name.size());
    hit.size = 4123456;
    hit.date = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
    hit.dateText = dateText;
    const std::string folder = (music() + u'/').toStdString();
    HitModel& model = form->hitModel();
    model.directory("Music", folder, HitSource::Local, CodePage::defaultPage());
    model.hit(hit);
    model.flush();
    PrintedRows printed(CodePage::defaultPage(), locale);
    printed.directory("Music", folder, HitSource::Local, CodePage::defaultPage());
    printed.hit(hit);
    ASSERT_TRUE(test::writeBytes(music() + u'/' + QString::fromLatin1(name), "x"));

    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QGuiApplication::clipboard()->clear();
    select(0);
    form->hitList()->setFocus();
    QTest::keyClick(form->hitList(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromUtf8(printed.text().data(), qsizetype(printed.text().size())));

    rightClick(0);
    QMenu* menu = form->itemMenu();
    ASSERT_TRUE(menu->isVisible());
    QAction* copyPath = menu->findChild<QAction*>(QStringLiteral("CopyPath"));
    if (!copyPath)
        for (QAction* a : menu->actions())
            if (a->objectName() == QLatin1String("CopyPath")) copyPath = a;
    ASSERT_NE(copyPath, nullptr);
    EXPECT_TRUE(copyPath->isVisible());
    copyPath->trigger();
    menu->hide();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QDir::toNativeSeparators(music() + u'/' + QString::fromLatin1(name)));
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

}  // namespace
}  // namespace brindle
