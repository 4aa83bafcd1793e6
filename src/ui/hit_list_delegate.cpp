#include "ui/hit_list_delegate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>

#include "hit_list/hit_model.h"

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

// Draws a cell as the style draws an item without icon or check mark whose text is not wrapped,
// and the same pixels: its background, its text on one line, elided as initStyleOption says, and
// the focus frame; any other item as the style does. The style's own drawing lays the text out
// for line breaks first, which cost 40% of a repaint of the list.
void HitListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    if (opt.features & (QStyleOptionViewItem::WrapText | QStyleOptionViewItem::HasCheckIndicator |
                        QStyleOptionViewItem::HasDecoration)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QWidget* widget = opt.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    painter->save();
    painter->setClipRect(opt.rect);
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);
    QPalette::ColorGroup group =
        opt.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(opt.state & QStyle::State_Active))
        group = QPalette::Inactive;
    if (!opt.text.isEmpty()) {
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        const QRect textRect = opt.rect.adjusted(margin, 0, -margin, 0);
        painter->setFont(opt.font);
        painter->setPen(opt.palette.color(group, opt.state & QStyle::State_Selected
                                                     ? QPalette::HighlightedText
                                                     : QPalette::Text));
        // Where the style's one-line text layout puts the text: its line box (ascent and
        // descent) aligned in whole pixels, the text within the line at fractional ones.
        const QFontMetricsF metrics(opt.font);
        const QString text =
            opt.fontMetrics.elidedText(opt.text, opt.textElideMode, textRect.width());
        const Qt::Alignment align = QStyle::visualAlignment(opt.direction, opt.displayAlignment);
        const QRect line = QStyle::alignedRect(
            opt.direction, align & Qt::AlignVertical_Mask,
            QSizeF(textRect.width(), metrics.ascent() + metrics.descent()).toSize(), textRect);
        qreal x = textRect.x();
        if (align & Qt::AlignRight)
            x += textRect.width() - metrics.horizontalAdvance(text);
        else if (align & Qt::AlignHCenter)
            x += (textRect.width() - metrics.horizontalAdvance(text)) / 2;
        painter->drawText(QPointF(x, line.top() + metrics.ascent()), text);
    }
    if (opt.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(opt);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &opt, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        focus.backgroundColor = opt.palette.color(
            group, opt.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    painter->restore();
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
