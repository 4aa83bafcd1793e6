/*
 * Sets and reports the main window's placement and carries out the resize rule on it. Stored
 * placements are twips of the whole frame, while QWidget::resize takes the size inside the frame,
 * so an outer size has the frame's thickness subtracted first. A size given to setTwips stays in
 * storedOuterSize_ until applyStoredSize runs on a visible window whose frame is known, so that
 * method has to be called again after the window is shown.
 */
#include "ui/search_form_placement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "ui/search_form_controls.h"
#include "ui/search_form_layout.h"

namespace brindle {

void SearchFormPlacement::placeDefault(QSizeF clientTwips, int extraHeight) {
    QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the available area is empty, so defaultClientSize falls back to the design
    // size and the window is not moved.
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const PixelSize design{twipsToPixels(clientTwips.width(), window_.logicalDpiX()),
                           twipsToPixels(clientTwips.height(), window_.logicalDpiY())};
    const PixelSize client =
        defaultClientSize(design, {available.width(), available.height()}, extraHeight);
    window_.resize(client.width, client.height + extraHeight);
    if (screen)
        window_.move(available.center() - QPoint(window_.width() / 2, window_.height() / 2));
}

QRectF SearchFormPlacement::twips() const {
    const QRect frame = window_.frameGeometry();
    const double tx = twipsPerPixel(window_.logicalDpiX());
    const double ty = twipsPerPixel(window_.logicalDpiY());
    return QRectF(frame.x() * tx, frame.y() * ty, frame.width() * tx, frame.height() * ty);
}

void SearchFormPlacement::setTwips(const QRectF& rect) {
    // Nothing stored: start-up hands back the current placement, which before the first show
    // has no frame in it yet and must not be taken as the outer size.
    if (rect == twips()) return;
    const int dpiX = window_.logicalDpiX(), dpiY = window_.logicalDpiY();
    window_.move(twipsToPixels(rect.x(), dpiX), twipsToPixels(rect.y(), dpiY));
    storedOuterSize_ = QSize(twipsToPixels(rect.width(), dpiX), twipsToPixels(rect.height(), dpiY));
    applyStoredSize();
}

void SearchFormPlacement::applyStoredSize() {
    // Until the frame is known the size is corrected at each show and move, so that a restart
    // gives the window the size it was closed with.
    if (!storedOuterSize_) return;
    // Before the frame is known this difference is zero and the window gets the full outer size.
    // Later, a stored 800 x 600 with a frame adding 16 x 39 gives 784 x 561.
    const QSize frame = window_.frameGeometry().size() - window_.size();
    window_.resize(std::max(1, storedOuterSize_->width() - frame.width()),
                   std::max(1, storedOuterSize_->height() - frame.height()));
    // Once the real frame has been counted the stored size is dropped, so later calls leave the
    // user's own resizing alone.
    if (window_.isVisible() && !frame.isNull()) storedOuterSize_.reset();
}

void SearchFormPlacement::applyResizeRule(const SearchFormControls& controls) {
    const int dpiX = window_.logicalDpiX(), dpiY = window_.logicalDpiY();
    const QRect frame = window_.frameGeometry();
    SearchFormSize size = controls.measure();
    size.width = pixelsToTwips(frame.width(), dpiX);
    size.height = pixelsToTwips(frame.height(), dpiY);
    size.minimised = window_.isMinimized();
    const SearchFormLayout layout = searchFormLayout(size);
    switch (layout.step) {
        case SearchFormLayout::Step::Nothing:
            return;
        case SearchFormLayout::Step::SetHeight:
            // The snap is an outer height: 1500 twips are 100 pixels at 96 DPI, and a frame adding
            // 39 leaves 61 to set. The controls are not arranged in this pass.
            window_.resize(window_.width(), twipsToPixels(layout.snapTo, dpiY) -
                                                (frame.height() - window_.height()));
            return;
        case SearchFormLayout::Step::SetWidth:
            window_.resize(twipsToPixels(layout.snapTo, dpiX) - (frame.width() - window_.width()),
                           window_.height());
            return;
        case SearchFormLayout::Step::Arrange:
            break;
    }
    controls.arrange(layout);
}

}  // namespace brindle
