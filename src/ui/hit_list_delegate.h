#pragma once

#include <QStyledItemDelegate>

namespace brindle {

// How the hit list draws its cells: a folder too long for its column loses its middle, where
// the end that tells the folders apart stays visible; a number is never cut short; any cell
// that does not show its whole text shows it as a tooltip.
class HitListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

}  // namespace brindle
