#include "ui/hit_list_view.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QHeaderView>
#include <QImage>
#include <QPaintEvent>
#include <QRegion>
#include <QScrollBar>
#include <QTest>
#include <string>
#include <vector>

#include "hit_list/hit_model.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "ui/hit_list_delegate.h"

namespace brindle {
namespace {

class PaintCounter : public QObject {
public:
    int paints = 0;
    std::vector<QRect> areas;  // of each paint

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            areas.push_back(static_cast<QPaintEvent*>(event)->region().boundingRect());
        }
        return false;
    }
};

// A shown list with its model; rowsPainted() tells whether the rows in sight were drawn again.
class HitListViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        view.setModel(&model);
        view.resize(400, 200);
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        view.viewport()->installEventFilter(&counter);
        view.verticalScrollBar()->installEventFilter(&scrollBarCounter);
    }
    void add(int rows) {
        model.directory("Photos", "\\2004\\", HitSource::Main, CodePage::defaultPage());
        for (int i = 0; i < rows; ++i) {
            const std::string name = "IMG_" + std::to_string(added++) + ".jpg";
            Hit hit;
            hit.name = name;
            model.hit(hit);
        }
        model.flush();
    }
    // Lets the list lay itself out and paint (until done holds, when given), and counts the
    // paints of its rows.
    int paintsOf(const std::function<void()>& change, const std::function<bool()>& done = {}) {
        QTest::qWait(20);
        counter.paints = 0;
        change();
        if (done)
            EXPECT_TRUE(QTest::qWaitFor(done, 2000));
        else
            QTest::qWait(50);
        return counter.paints;
    }
    int scrollMaximum() const { return view.verticalScrollBar()->maximum(); }
    bool shown(int row) const {
        return view.visualRect(model.index(row, HitModel::Name))
            .intersects(view.viewport()->rect());
    }

    Locale locale = Locale::usEnglish();  // the model keeps a reference
    HitModel model{CodePage::defaultPage(), locale};
    HitListView view;
    PaintCounter counter, scrollBarCounter;
    int added = 0;
};

TEST_F(HitListViewTest, RowsArrivingBelowAFullListGrowTheScrollBarWithoutARepaint) {
    add(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollMaximum() > 0; }, 2000));
    const int maximum = scrollMaximum();
    // The scroll bar follows within a moment, and is drawn once or twice however many inserts
    // come meanwhile.
    scrollBarCounter.paints = 0;
    EXPECT_EQ(paintsOf(
                  [&] {
                      for (int i = 0; i < 10; ++i) {
                          add(100);
                          QCoreApplication::processEvents();
                      }
                  },
                  [&] { return scrollMaximum() > maximum + 900; }),
              0);
    EXPECT_LE(scrollBarCounter.paints, 2);
    // Scrolled to the foot, rows that arrive still come out of sight: the rows shown stay.
    view.verticalScrollBar()->setValue(scrollMaximum());
    const int value = view.verticalScrollBar()->value(), atFoot = scrollMaximum();
    EXPECT_EQ(paintsOf([&] { add(1000); }, [&] { return scrollMaximum() > atFoot; }), 0);
    EXPECT_EQ(view.verticalScrollBar()->value(), value);
    // Scrolling to them draws them.
    EXPECT_GT(paintsOf([&] { view.scrollToBottom(); }), 0);
    EXPECT_TRUE(shown(added - 1));
}

TEST_F(HitListViewTest, EndAndHomeReachTheLastAndFirstRowOfRowsAddedOutOfSight) {
    view.setSelectionBehavior(QAbstractItemView::SelectRows);  // as the main window's list
    add(100);
    QTest::qWait(50);
    for (int i = 0; i < 10; ++i) {
        add(100);
        QCoreApplication::processEvents();
    }
    view.setFocus();
    view.setCurrentIndex(model.index(0, 0));
    QTest::keyClick(&view, Qt::Key_End);
    EXPECT_EQ(view.currentIndex().row(), 1099);
    // Scrolled to it at once, though the scroll bar had not yet followed the last rows.
    EXPECT_GT(view.verticalScrollBar()->value(), 1000);
    QTest::keyClick(&view, Qt::Key_Home);
    EXPECT_EQ(view.currentIndex().row(), 0);
}

TEST_F(HitListViewTest, NewRowsInSightAreDrawnAFewAtATimeAndTheRowsShownStay) {
    view.resize(400, 600);
    add(2);
    QTest::qWait(50);
    const int firstNewTop = view.rowViewportPosition(1) + view.rowHeight(1);
    counter.areas.clear();
    // Enough rows for a scroll bar, which narrows the rows shown without changing them.
    add(100);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scrollMaximum() > 0; }, 2000));
    QTest::qWait(50);
    QRegion drawn;
    for (const QRect& area : counter.areas) {
        EXPECT_GE(area.top(), firstNewTop);
        drawn += area;
    }
    EXPECT_GT(counter.areas.size(), 1u);
    const QRect newRows(0, firstNewTop, view.viewport()->width(),
                        view.viewport()->height() - firstNewTop);
    EXPECT_TRUE((QRegion(newRows) - drawn).isEmpty());
}

TEST_F(HitListViewTest, RowsArrivingInSightAndOtherChangesRepaint) {
    EXPECT_GT(paintsOf([&] { add(2); }), 0);
    EXPECT_TRUE(shown(1));
    EXPECT_GT(paintsOf([&] { add(1); }), 0);  // the list still has room
    EXPECT_TRUE(shown(2));
    add(1000);
    // Out of sight together with a sort, a clear, or the texts shown changing: all repaint.
    EXPECT_GT(paintsOf([&] {
                  add(10);
                  model.sort(HitModel::Name, Qt::DescendingOrder);
              }),
              0);
    EXPECT_GT(paintsOf([&] {
                  add(10);
                  emit model.dataChanged(model.index(0, 0), model.index(0, HitModel::Date));
              }),
              0);
    EXPECT_GT(paintsOf([&] { model.clear(); }), 0);
    // A list grown taller has room for the rows that come next.
    add(10);
    QTest::qWait(50);
    ASSERT_FALSE(shown(9));
    EXPECT_EQ(paintsOf([&] { add(1); }), 0);  // out of sight
    view.resize(400, view.rowHeight(0) * 15);
    EXPECT_GT(paintsOf([&] { add(1); }), 0);
    EXPECT_TRUE(shown(11));
}

// The style's own drawing of a cell, with the list's options (elision, alignment).
class StyleDrawnCells : public HitListDelegate {
public:
    using HitListDelegate::HitListDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
    }
};

TEST_F(HitListViewTest, CellsAreDrawnAsTheStyleDrawsThem) {
    // Plain, cut in the middle and at the end, right-aligned, coloured, selected, with focus.
    model.directory("A volume name that no column shows whole",
                    "\\folder\\deep\\below\\that\\no\\column\\shows\\whole\\", HitSource::Local,
                    CodePage::defaultPage());
    for (const char* name :
         {"a.txt", "a name far too long for the name column to show whole.mp3", "b.jpg"}) {
        Hit hit;
        hit.score = 75;
        hit.name = name;
        hit.size = 123456789;
        model.hit(hit);
    }
    model.flush();
    // As the main window's list.
    view.setWordWrap(false);
    view.verticalHeader()->setDefaultSectionSize(view.fontMetrics().height() + 4);
    view.setFocus();
    view.selectRow(1);
    view.setCurrentIndex(model.index(1, HitModel::Name));
    view.setItemDelegate(new HitListDelegate(&view));
    const QImage lean = view.viewport()->grab().toImage();
    view.setItemDelegate(new StyleDrawnCells(&view));
    const QImage styled = view.viewport()->grab().toImage();
    EXPECT_EQ(lean, styled);
    // Wrapped text is left to the style.
    view.setWordWrap(true);
    const QImage wrapped = view.viewport()->grab().toImage();
    view.setItemDelegate(new HitListDelegate(&view));
    EXPECT_EQ(view.viewport()->grab().toImage(), wrapped);
}

}  // namespace
}  // namespace brindle
