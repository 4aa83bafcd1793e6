/*
 * Computes the preview's two sizes from plain numbers, without touching a widget.
 */
#include "ui/image_preview_layout.h"

#include <algorithm>

namespace brindle {

PreviewLayout FitPreviewImage(QSizeF inner, double pictureWidth, double pictureHeight,
                              QSizeF previousPic) {
    using namespace image_preview_design;
    PreviewLayout out{inner, previousPic};
    const double bw = inner.width(), bh = inner.height();
    if (bw <= kSmallest || bh <= kSmallest) return out;
    if (!(pictureWidth > 0) || !(pictureHeight > 0)) return out;
    const double r1 = pictureWidth / pictureHeight;
    const double r2 = pictureHeight / pictureWidth;
    // In a box of 5640 x 5295, a picture of 800 x 600 would be 7060 wide at full height, so it
    // goes to the width: 5580 x 4170 after the border. One of 600 x 800 needs only 3971.25 and
    // goes to the height.
    const bool toWidth = bw < bh ? bw * r2 < bh : !(bh * r1 < bw);
    auto border = [](double size) { return std::max(0.0, size - 2 * kBorder); };
    if (toWidth)
        out.pic = QSizeF(border(bw), border(bw * r2));
    else
        out.pic = QSizeF(border(bh * r1), border(bh));
    return out;
}

}  // namespace brindle
