/*
 * Works on plain rectangles, so the caller supplies the owner's frame and the screen area.
 */
#include "ui/window_placement.h"

#include <algorithm>

namespace brindle {

QPoint centredOver(QSize frame, const QRect& ownerFrame, const QRect& available) {
    QRect placed(QPoint(), frame);
    placed.moveCenter(ownerFrame.center());
    if (!available.isEmpty()) {
        placed.moveRight(std::min(placed.right(), available.right()));
        placed.moveBottom(std::min(placed.bottom(), available.bottom()));
        // Left and top are clamped last, so they win when both edges cannot fit.
        placed.moveLeft(std::max(placed.left(), available.left()));
        placed.moveTop(std::max(placed.top(), available.top()));
    }
    return placed.topLeft();
}

}  // namespace brindle
