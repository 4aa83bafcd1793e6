#pragma once

#include <QSizeF>

namespace brindle {

// The preview window's design measures, in twips.
namespace image_preview_design {
inline constexpr double kInnerWidth = 5640;  // the window's inside when first shown
inline constexpr double kInnerHeight = 5295;
inline constexpr double kBorder = 30;     // PicBox's sunken border on each side
inline constexpr double kSmallest = 120;  // a box this narrow or low leaves the picture alone
}  // namespace image_preview_design

struct PreviewLayout {
    QSizeF box;  // PicBox: the window's whole inside
    QSizeF pic;  // Pic, at the top-left corner of the box's inside
    friend bool operator==(const PreviewLayout&, const PreviewLayout&) = default;
};

// The preview's layout rule, in twips: the box fills the window's inside; the picture, of
// picture size pictureWidth x pictureHeight (any unit, only the ratio counts), is scaled up or
// down to the box's width or height, whichever keeps it whole, less the border. A box of 120
// twips or less either way, or a picture without a width or height, keeps the picture at
// previousPic. No size is ever negative: a picture too elongated for the box is 0 across.
PreviewLayout FitPreviewImage(QSizeF inner, double pictureWidth, double pictureHeight,
                              QSizeF previousPic);

}  // namespace brindle
