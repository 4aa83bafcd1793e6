#pragma once

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <vector>

namespace brindle {

// The hit list's table. A table lays itself out again after every insert of rows and then
// repaints every cell in sight, which costs most of a frame; while a search adds hits below the
// last row in sight, nothing in sight changes, so such a layout updates only the scroll bars and
// the headers, and at most a few times a second: drawing a scroll bar costs milliseconds too.
// Any other change of the model lays out and repaints as a table does.
class HitListView : public QTableView {
    Q_OBJECT
public:
    explicit HitListView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;
    // The scroll bars follow the rows at once, as when the last rows of a search are shown.
    void updateScrollBarsNow();

protected:
    // Home and End go to the first and the last row, as in a list: a whole row is selected, so
    // the table's own move to the first or the last column would change nothing. The keys and
    // the wheel move over every row there is, however recently it came.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void wheelEvent(QWheelEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rowsComing(const QModelIndex& parent, int first);
    void changed() { otherChange_ = true; }

    static constexpr qint64 kScrollBarsEveryMs = 250;

    // Since the last layout: rows came below the last row in sight; anything else changed.
    bool appendedOutOfSight_ = false;
    bool otherChange_ = false;
    // The last row in sight, kept while only rows out of sight come: asking the table costs it a
    // pass over every row's position once rows were added, which at each insert of a long
    // search cost more than the insert itself.
    int lastInSight_ = -1;
    bool lastInSightKnown_ = false;
    std::vector<QMetaObject::Connection> connections_;  // to the model
    QElapsedTimer sinceScrollBars_;  // since the scroll bars last followed the rows
    QTimer scrollBarsLater_;
};

}  // namespace brindle
