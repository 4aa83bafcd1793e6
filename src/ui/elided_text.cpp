/*
 * Measures with the label's width, margins and font as they are during the call, so a later resize
 * needs another call.
 */
#include "ui/elided_text.h"

#include <QFontMetrics>
#include <QLabel>
#include <QString>

namespace brindle {

void setElidedText(QLabel& label, const QString& text) {
    const int room = label.contentsRect().width() - 2 * label.margin();
    const QString shown = label.fontMetrics().elidedText(text, Qt::ElideMiddle, room);
    label.setText(shown);
    label.setToolTip(shown == text ? QString() : text);
}

}  // namespace brindle
