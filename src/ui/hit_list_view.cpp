#include "ui/hit_list_view.h"

#include <QAbstractItemModel>
#include <QHeaderView>

namespace brindle {

HitListView::HitListView(QWidget* parent) : QTableView(parent) {
    scrollBarsLater_.setSingleShot(true);
    connect(&scrollBarsLater_, &QTimer::timeout, this, &HitListView::updateScrollBarsNow);
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this] { lastInSightKnown_ = false; });
}

void HitListView::setModel(QAbstractItemModel* model) {
    if (model == this->model()) return;
    for (const QMetaObject::Connection& c : connections_) disconnect(c);
    connections_.clear();
    otherChange_ = true;
    lastInSightKnown_ = false;
    QTableView::setModel(model);
    if (!model) return;
    connections_.push_back(
        connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
                [this](const QModelIndex& parent, int first, int) { rowsComing(parent, first); }));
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

void HitListView::rowsComing(const QModelIndex& parent, int first) {
    // Asked before the rows exist: the row at the viewport's foot is then one already shown,
    // or none when the rows shown leave room below them.
    if (!lastInSightKnown_ || otherChange_) {
        lastInSight_ = rowAt(viewport()->height() - 1);
        lastInSightKnown_ = true;
    }
    if (!parent.isValid() && lastInSight_ >= 0 && first > lastInSight_) {
        appendedOutOfSight_ = true;
    } else {
        otherChange_ = true;
        lastInSightKnown_ = false;
    }
}

QModelIndex HitListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (scrollBarsLater_.isActive()) updateScrollBarsNow();
    if ((action == MoveHome || action == MoveEnd) && selectionBehavior() == SelectRows)
        modifiers |= Qt::ControlModifier;
    return QTableView::moveCursor(action, modifiers);
}

void HitListView::wheelEvent(QWheelEvent* event) {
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
    const bool geometryOnly = appendedOutOfSight_ && !otherChange_;
    appendedOutOfSight_ = otherChange_ = false;
    if (!geometryOnly) {
        lastInSightKnown_ = false;
        scrollBarsLater_.stop();
        QTableView::doItemsLayout();
        sinceScrollBars_.start();
    } else if (!sinceScrollBars_.isValid() || sinceScrollBars_.hasExpired(kScrollBarsEveryMs)) {
        updateScrollBarsNow();
    } else if (!scrollBarsLater_.isActive()) {
        scrollBarsLater_.start(int(kScrollBarsEveryMs - sinceScrollBars_.elapsed()));
    }
}

void HitListView::updateScrollBarsNow() {
    scrollBarsLater_.stop();
    updateGeometries();
    sinceScrollBars_.start();
}

}  // namespace brindle
