/*
 * A table view that keeps appending rows cheap. rowsComing sorts insertions into plain appends and
 * other changes before the rows exist, and the next doItemsLayout uses up that verdict. After
 * appends alone it skips the full layout: new rows in sight are painted in batches, one after
 * another's paint, and the scroll bars are brought up to date at intervals. Any other change gets
 * the full layout of QTableView. Apart from that, the view draws text off screen after it is first
 * shown, so that glyphs are ready for later painting.
 */
#include "ui/hit_list_view.h"

#include <QAbstractItemModel>
#include <QAbstractTableModel>
#include <QEvent>
#include <QFontMetricsF>
#include <QHeaderView>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <algorithm>

namespace brindle {

namespace {

// Rows and nothing else.
class BlankRows : public QAbstractTableModel {
public:
    explicit BlankRows(int rows) : rows_(rows) {}
    // A table's cells have no children, so a valid parent has no rows.
    int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : rows_; }
    int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 1; }
    QVariant data(const QModelIndex&, int) const override { return {}; }

private:
    int rows_;
};

}  // namespace

HitListView::HitListView(QWidget* parent) : QTableView(parent) {
    // On a resize only the newly uncovered part of the viewport is repainted.
    viewport()->setAttribute(Qt::WA_StaticContents);
    {
        // The row header keeps its room for rows when they go: a model of so many blank rows
        // makes it, once, at start-up.
        BlankRows blank(kRowsPrepared);
        QTableView::setModel(&blank);
        QItemSelectionModel* selection = selectionModel();
        // The view must let go of the blank model before the block ends and destroys it. setModel
        // also leaves the old selection model undeleted, so that was fetched beforehand and is
        // deleted here.
        QTableView::setModel(nullptr);
        delete selection;
    }
    scrollBarsLater_.setSingleShot(true);
    connect(&scrollBarsLater_, &QTimer::timeout, this, &HitListView::updateScrollBarsNow);
    warmMore_.setSingleShot(true);
    connect(&warmMore_, &QTimer::timeout, this, &HitListView::warmGlyphs);
    drawMore_.setSingleShot(true);
    connect(&drawMore_, &QTimer::timeout, this, &HitListView::drawNewRows);
    // Another row height moves the rows, so the row at the viewport's foot has to be looked up
    // again.
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this] { lastInSightKnown_ = false; });
}

void HitListView::setModel(QAbstractItemModel* model) {
    if (model == this->model()) return;
    for (const QMetaObject::Connection& c : connections_) disconnect(c);
    connections_.clear();
    // Set before the base class takes the model, so that the first layout is a full one.
    otherChange_ = true;
    lastInSightKnown_ = false;
    QTableView::setModel(model);
    if (!model) return;
    connections_.push_back(
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex& parent, int first, int) { rowsComing(parent, first); }));
    // rowsInserted is absent because rowsComing has already judged the insertion.
    const auto changes = {
        connect(model, &QAbstractItemModel::rowsRemoved, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::rowsMoved, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::columnsInserted, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::columnsRemoved, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::columnsMoved, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::modelReset, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::layoutChanged, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::dataChanged, this, &HitListView::changed),
        connect(model, &QAbstractItemModel::headerDataChanged, this, &HitListView::changed)};
    connections_.insert(connections_.end(), changes.begin(), changes.end());
}

// With 100 rows, an insertion at 100 is an append, while one at 40 shifts rows already shown and
// asks for a full layout. The foot row is remembered between appends: once rows fill the viewport,
// those added below cannot change it.
void HitListView::rowsComing(const QModelIndex& parent, int first) {
    if (parent.isValid() || first < model()->rowCount(parent)) {
        otherChange_ = true;
        lastInSightKnown_ = false;
        return;
    }
    // Asked before the rows exist: the row at the viewport's foot is then one already shown,
    // or none when the rows shown leave room below them.
    if (!lastInSightKnown_ || otherChange_) {
        lastInSight_ = rowAt(viewport()->height() - 1);
        lastInSightKnown_ = true;
    }
    appended_ = true;
    if (lastInSight_ < 0) {
        // Several insertions can come before one layout, and painting must start at the earliest.
        // Appends at 10 and then 12 leave 10 here.
        if (firstNewInSight_ < 0) firstNewInSight_ = first;
        lastInSightKnown_ = false;  // the new rows fill the room
    }
}

QModelIndex HitListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // The scroll bars may lag behind the rows, and the cursor must be able to reach the newest
    // ones.
    if (scrollBarsLater_.isActive()) updateScrollBarsNow();
    // Without Ctrl, Home and End only change the column, which shows nothing when whole rows are
    // selected. With it they go to the first and last row.
    if ((action == MoveHome || action == MoveEnd) && selectionBehavior() == SelectRows)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void HitListView::wheelEvent(QWheelEvent* event) {
    // Otherwise the wheel would stop at a range that leaves out the rows added last.
    if (scrollBarsLater_.isActive()) updateScrollBarsNow();
    QTableView::wheelEvent(event);
}

void HitListView::scrollContentsBy(int dx, int dy) {
    if (dy != 0) lastInSightKnown_ = false;
    QTableView::scrollContentsBy(dx, dy);
}

void HitListView::resizeEvent(QResizeEvent* event) {
    lastInSightKnown_ = false;
    QTableView::resizeEvent(event);
}

void HitListView::doItemsLayout() {
    // A call with neither flag set, not caused by new rows, also takes the full layout.
    const bool geometryOnly = appended_ && !otherChange_;
    const int firstNew = firstNewInSight_;
    appended_ = otherChange_ = false;
    firstNewInSight_ = -1;
    // Rows already on their way to the screen are followed by the next ones after their paint.
    if (geometryOnly && firstNew >= 0 && drawFrom_ < 0) {
        drawFrom_ = firstNew;
        drawNewRows();
    }
    if (!geometryOnly) {
        lastInSightKnown_ = false;
        // The full layout repaints the whole viewport and updates the scroll bars, so batches and
        // updates still waiting are dropped.
        drawFrom_ = -1;
        drawMore_.stop();
        scrollBarsLater_.stop();
        QTableView::doItemsLayout();
        sinceScrollBars_.start();
    } else if (!sinceScrollBars_.isValid() || sinceScrollBars_.hasExpired(kScrollBarsEveryMs)) {
        updateScrollBarsNow();
    } else if (!scrollBarsLater_.isActive()) {
        // Waits only for the rest of the interval: were it 100 ms with 30 gone, the timer would
        // run for 70. Further appends leave a running timer alone, so a steady stream of rows
        // cannot put the update off forever.
        scrollBarsLater_.start(int(kScrollBarsEveryMs - sinceScrollBars_.elapsed()));
    }
}

// Asks for the paint of one batch and moves drawFrom_ past it; viewportEvent starts the next. It
// ends, with drawFrom_ at -1, when the rows run out or the next would lie below the viewport.
void HitListView::drawNewRows() {
    const int rows = model() ? model()->rowCount() : 0;
    const int top = drawFrom_ >= 0 && drawFrom_ < rows ? rowViewportPosition(drawFrom_) : -1;
    if (top < 0 || top >= viewport()->height()) {
        drawFrom_ = -1;
        return;
    }
    // Were a batch 4 rows, then with 10 rows and drawFrom_ at 8, last would be min(12, 10) - 1 =
    // 9, and the next call would find no row 10 and stop.
    const int last = std::min(drawFrom_ + kNewRowsADrawing, rows) - 1;
    viewport()->update(0, top, viewport()->width(),
                       rowViewportPosition(last) + rowHeight(last) - top);
    drawFrom_ = last + 1;
}

bool HitListView::viewportEvent(QEvent* event) {
    const bool result = QTableView::viewportEvent(event);
    // The next new rows once those asked for are drawn, at the next turn of the event loop:
    // asked at once, they would be drawn together.
    if (event->type() == QEvent::Paint && drawFrom_ >= 0) drawMore_.start(0);
    return result;
}

void HitListView::showEvent(QShowEvent* event) {
    QTableView::showEvent(event);
    if (warmedOnce_) return;
    warmedOnce_ = true;
    warmedPositions_ = 0;
    warmMore_.start(0);
}

void HitListView::changeEvent(QEvent* event) {
    QTableView::changeEvent(event);
    // Before the first show there is nothing to redo, as showEvent warms whatever font is then
    // set.
    if (event->type() == QEvent::FontChange && warmedOnce_) {
        warmedPositions_ = 0;
        warmMore_.start(0);
    }
}

// The image is thrown away; what counts is that drawing it fills the font's glyph cache. Each call
// does one offset, 0, 0.25, 0.5 and 0.75, and leaves the rest to later turns of the event loop, so
// input is not held up for all four.
void HitListView::warmGlyphs() {
    // Qt places glyphs at quarters of a pixel.
    constexpr int kPositions = 4;
    static const QString latin1 = [] {
        QString text;
        // Leaves out the control characters from 0x7f to 0x9f, which makes 95 + 96 = 191
        // characters.
        for (char16_t c = 0x20; c < 0x100; ++c)
            if (c < 0x7f || c >= 0xa0) text += QChar(c);
        return text;
    }();
    const QFont font = this->font();
    const QFontMetricsF metrics(font);
    const qreal ratio = viewport()->devicePixelRatioF();
    // Sized in device pixels, so glyphs are made at the size the screen uses: at a ratio of 1.5, a
    // text 1000 wide needs (1000 + 2) * 1.5 = 1503. The 2 leaves room for the offset.
    QImage image(
        QSizeF((metrics.horizontalAdvance(latin1) + 2) * ratio, metrics.height() * ratio).toSize(),
        QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setFont(font);
    painter.drawText(QPointF(qreal(warmedPositions_) / kPositions, metrics.ascent()), latin1);
    painter.end();
    if (++warmedPositions_ < kPositions) warmMore_.start(0);
}

void HitListView::updateScrollBarsNow() {
    // An update made early replaces the one waiting, and the interval counts anew from here.
    scrollBarsLater_.stop();
    updateGeometries();
    sinceScrollBars_.start();
}

}  // namespace brindle
