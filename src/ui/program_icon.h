#pragma once

#include <QIcon>

namespace brindle {

// The program's icon: brindle.svg beside the executable, then the installed hicolor icon, then
// the icon theme's "brindle", and a standard icon of the style when none of them can be drawn
// (for example when Qt's SVG plug-in is missing).
QIcon programIcon();

// The size the About window draws it at; an icon that gives no picture at this size is taken
// as one that cannot be drawn.
inline constexpr int kProgramIconSize = 64;

}  // namespace brindle
