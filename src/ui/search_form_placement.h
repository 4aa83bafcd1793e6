#pragma once

#include <QRectF>
#include <QSize>
#include <QSizeF>
#include <optional>

class QWidget;

namespace brindle {

struct SearchFormControls;

// Where the main window is on the screen and how large, as start-up and shutdown store it: the
// outer rectangle, frame included, in twips. The frame is known only once the window is shown
// (a window manager adds it later still), so a stored size is applied again at each show and
// move until it holds.
class SearchFormPlacement {
public:
    explicit SearchFormPlacement(QWidget& window) : window_(window) {}

    // The default placement, before any is stored: a client area of about 60 % of the screen,
    // at least clientTwips, with extraHeight pixels (the menu and status bars) besides, in the
    // middle of the screen.
    void placeDefault(QSizeF clientTwips, int extraHeight);

    QRectF twips() const;
    void setTwips(const QRectF& rect);
    // At each show and move of the window.
    void applyStoredSize();
    // The resize rule, at each resize and change of state: a window smaller than its controls
    // need is given back the least size; otherwise controls are arranged to fill it.
    void applyResizeRule(const SearchFormControls& controls);

private:
    QWidget& window_;
    std::optional<QSize> storedOuterSize_;  // set by start-up until the frame is known
};

}  // namespace brindle
