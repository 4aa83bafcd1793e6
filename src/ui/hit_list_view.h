#pragma once

#include <QElapsedTimer>
#include <QTableView>
#include <QTimer>
#include <vector>

namespace brindle {

// The hit list's table. A table lays itself out again after every insert of rows and then
// repaints every cell in sight, which costs most of a frame; while a search adds hits at the end
// of the list, the rows already shown do not change, so such a layout draws only the new rows in
// sight, a few at each turn of the event loop, and updates the scroll bars and the headers at
// most a few times a second: drawing a scroll bar costs milliseconds too. Nor do the rows shown
// change when a scroll bar comes or goes (the columns have their own widths), so they are not
// drawn again then either. Any other change of the model lays out and repaints as a table does.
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
    bool viewportEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void rowsComing(const QModelIndex& parent, int first);
    void drawNewRows();
    void warmGlyphs();
    void changed() { otherChange_ = true; }

    static constexpr qint64 kScrollBarsEveryMs = 250;
    // The row header holds a few bytes for each row, and fills those of new rows by reading
    // them before it writes them. On memory never written, that maps the zero page and then
    // copies it, which stops every core that runs a search thread to flush its TLB: the 2,000
    // pages of a million rows cost the window thread 90 ms and slowed the search by a tenth.
    // So the header gets room for this many rows before any search, written as it is made.
    static constexpr int kRowsPrepared = 1 << 20;
    // Drawing a row costs up to a millisecond while every core searches: a screenful of new
    // rows at once would hold the window for more than a frame.
    static constexpr int kNewRowsADrawing = 4;

    // Since the last layout: rows came at the end, the first of them in sight from row
    // firstNewInSight_ (none: -1); anything else changed.
    bool appended_ = false;
    int firstNewInSight_ = -1;
    bool otherChange_ = false;
    // The last row in sight, kept while only rows out of sight come: asking the table costs it a
    // pass over every row's position once rows were added, which at each insert of a long
    // search cost more than the insert itself.
    int lastInSight_ = -1;
    bool lastInSightKnown_ = false;
    std::vector<QMetaObject::Connection> connections_;  // to the model
    int drawFrom_ = -1;  // the first new row in sight not yet drawn (none: -1)
    QTimer drawMore_;
    // The first drawing of a glyph at each of the positions between two pixels that text takes
    // rasterises it: several milliseconds for the first rows of the first search. The list's
    // font draws every Latin-1 character once at each such position beforehand, one position
    // a turn, once the list is first shown and whenever its font changes.
    int warmedPositions_ = 0;
    bool warmedOnce_ = false;
    QTimer warmMore_;
    QElapsedTimer sinceScrollBars_;  // since the scroll bars last followed the rows
    QTimer scrollBarsLater_;
};

}  // namespace brindle
