#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "ui/hit_list_fixture.h"

namespace brindle {
namespace {

using MainWindowTest = test::HitListFixture;

// Tab from the search box to Find shows that Find has the keyboard: the default button's own
// frame looks the same with the focus and without it.
TEST_F(MainWindowTest, TheFocusOnFindCanBeSeen) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* box = form->findChild<QLineEdit*>(QStringLiteral("SearchStr"));
    QPushButton* find = form->findButton();
    box->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(box->hasFocus());
    const QImage without = find->grab().toImage();
    QTest::keyClick(box, Qt::Key_Tab);
    ASSERT_TRUE(find->hasFocus());
    const QImage with = find->grab().toImage();
    EXPECT_NE(with, without);
}

// The controls of the client area, the hit list aside.
QList<QWidget*> rowControls(SearchForm& form) {
    QList<QWidget*> out;
    for (QWidget* w : form.centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->isVisible() && w != form.hitList()) out.append(w);
    return out;
}

// However narrow the window, every control stays whole inside it and apart from the others:
// the counter row wraps, and the hit list takes the room below it.
TEST_F(MainWindowTest, ANarrowWindowWrapsTheCounterRow) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->showSearched(10000000);
    form->showFound(12345678);
    for (const int width : {600, 540, 450, 330}) {
        SCOPED_TRACE(width);
        form->resize(width, 400);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        ASSERT_EQ(form->width(), width);
        const QWidget* client = form->centralWidget();
        const QList<QWidget*> controls = rowControls(*form);
        ASSERT_GE(controls.size(), 9);
        // What is cut, covered or below the hit list's top, one entry each.
        QStringList faults;
        for (qsizetype i = 0; i < controls.size(); ++i) {
            const QWidget* w = controls[i];
            const QRect at = w->geometry();
            if (!client->rect().contains(at)) faults.append(w->objectName() + " outside");
            const auto* label = qobject_cast<const QLabel*>(w);
            if (label && label->objectName() != "lblVer" &&
                label->fontMetrics().horizontalAdvance(label->text()) > label->width())
                faults.append(w->objectName() + " cut");
            for (qsizetype j = i + 1; j < controls.size(); ++j)
                if (at.intersects(controls[j]->geometry()))
                    faults.append(w->objectName() + " and " + controls[j]->objectName());
            if (at.bottom() >= form->hitList()->y()) faults.append(w->objectName() + " low");
        }
        EXPECT_EQ(faults, QStringList());
        EXPECT_EQ(form->hitList()->geometry().bottom(), client->height() - 1);
    }
}

// The counters have their room from the start: the desired match box and the update button
// stay where they are while a search counts up.
TEST_F(MainWindowTest, TheDesiredMatchStaysPutWhileTheCountersGrow) {
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    QWidget* desMatch = form->findChild<QWidget*>(QStringLiteral("DesMatch"));
    QWidget* webUpdate = form->findChild<QWidget*>(QStringLiteral("WebUpdate"));
    const QRect matchAt = desMatch->geometry(), updateAt = webUpdate->geometry();
    for (const std::int64_t count : {9, 12345, 1234567, 12345678}) {
        form->showSearched(count);
        form->showFound(count);
        EXPECT_EQ(desMatch->geometry(), matchAt) << count;
        EXPECT_EQ(webUpdate->geometry(), updateAt) << count;
    }
}

}  // namespace
}  // namespace brindle
