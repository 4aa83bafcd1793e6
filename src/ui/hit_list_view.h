#pragma once

#include <QTableView>
#include <vector>

namespace brindle {

// The hit list's table. A table lays itself out again after every insert of rows and then
// repaints every cell in sight, which costs most of a frame; while a search adds hits below the
// last row in sight, nothing in sight changes, so such a layout updates only the scroll bars and
// the headers. Any other change of the model lays out and repaints as a table does.
class HitListView : public QTableView {
    Q_OBJECT
public:
    using QTableView::QTableView;

    void setModel(QAbstractItemModel* model) override;
    void doItemsLayout() override;

private:
    void rowsComing(const QModelIndex& parent, int first);
    void changed() { otherChange_ = true; }

    // Since the last layout: rows came below the last row in sight; anything else changed.
    bool appendedOutOfSight_ = false;
    bool otherChange_ = false;
    std::vector<QMetaObject::Connection> connections_;  // to the model
};

}  // namespace brindle
