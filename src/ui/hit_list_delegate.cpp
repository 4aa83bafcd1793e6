#include "ui/hit_list_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QToolTip>

#include "search/hit_model.h"

namespace brindle {

void HitListDelegate::initStyleOption(QStyleOptionViewItem* option,
                                      const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    switch (index.column()) {
        case HitModel::Folder:
            option->textElideMode = Qt::ElideMiddle;
            break;
        case HitModel::Match:
        case HitModel::Size:
            option->textElideMode = Qt::ElideNone;
            break;
        default:
            break;
    }
}

bool HitListDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                const QStyleOptionViewItem& option, const QModelIndex& index) {
    if (event->type() != QEvent::ToolTip || !index.isValid())
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    QStyleOptionViewItem shown = option;
    initStyleOption(&shown, index);
    const QStyle* style = view->style();
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &shown, view);
    // The text layout leaves a margin on each side of the text.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int needed = shown.fontMetrics.horizontalAdvance(shown.text) + 2 * margin;
    if (needed > textRect.width())
        QToolTip::showText(event->globalPos(), shown.text, view->viewport(), option.rect);
    else
        QToolTip::hideText();
    return true;
}

}  // namespace brindle
