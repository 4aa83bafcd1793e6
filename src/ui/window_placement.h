#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace brindle {

// Where a window of the given frame size goes so that it opens centred over the owner's frame,
// moved back inside the screen's available area when it would reach past an edge (an empty
// area leaves it where the centring puts it). A window larger than the area keeps its top-left
// corner on the screen.
QPoint centredOver(QSize frame, const QRect& ownerFrame, const QRect& available);

}  // namespace brindle
