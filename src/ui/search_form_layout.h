#pragma once

#include <span>
#include <vector>

namespace brindle {

// Twips are 1/1440 inch; one pixel is 1440 / logical DPI twips (15 at 96 DPI). The window keeps
// its geometry rules in twips so that they can be computed and tested without a screen.
double twipsPerPixel(double logicalDpi);
double pixelsToTwips(double pixels, double logicalDpi);
int twipsToPixels(double twips, double logicalDpi);  // to the nearest pixel

// A number rounded to the nearest integer, halves to the even one (2.5 -> 2, 3.5 -> 4).
double roundHalfEven(double value);

// A control's design position in twips: left, top, width, height.
struct DesignRect {
    double left, top, width, height;
};

// The main window's design measures, in twips.
namespace search_form_design {
inline constexpr DesignRect kSearchStr{1080, 120, 6435, 315};
inline constexpr DesignRect kFind{60, 120, 975, 315};
inline constexpr DesignRect kLabel1[3] = {
    {60, 540, 1215, 255}, {2280, 540, 975, 255}, {4320, 540, 1335, 255}};
inline constexpr DesignRect kLblSearched{1320, 540, 795, 255};
inline constexpr DesignRect kLblFound{3300, 540, 915, 255};
inline constexpr DesignRect kDesMatch{5700, 480, 495, 285};
inline constexpr DesignRect kWebUpdate{6240, 480, 1275, 255};
inline constexpr DesignRect kLblVer{7680, 540, 1815, 195};
inline constexpr DesignRect kMenuLine{840, 0, 7920, 0};  // a horizontal rule from x 840 to 8760
inline constexpr DesignRect kHitList{0, 780, 7335, 4635};
// Room between two controls of the counter row that had to move apart.
inline constexpr double kRowGap = 45;

inline constexpr double kMinHeight = 1500;  // outer height
inline constexpr double kMinWidth = 3000;   // outer width
inline constexpr double kSearchStrLeft = 1080;
inline constexpr double kLblVerLeft = 7680;
inline constexpr double kHitListLeft = 0;
inline constexpr double kHitListTop = 780;
// Width of the hit list that no column gets: room for its frame and vertical scroll bar.
inline constexpr double kUnassignedWidth = 340;
// Shares of the free width for columns 2, 3 and 4 (Volume, Folder, Name), in hundredths.
inline constexpr double kVolumeShare = 16;
inline constexpr double kFolderShare = 22;
inline constexpr double kNameShare = 62;
}  // namespace search_form_design

// What the resize rule reads, in twips.
struct SearchFormSize {
    double width = 0;  // outer size of the window, frame included
    double height = 0;
    double clientWidth = 0;  // the area below the menu bar that holds the controls
    double clientHeight = 0;
    bool minimised = false;
    double matchWidth = 0;  // current widths of hit list columns 1, 5 and 6
    double sizeWidth = 0;
    double dateWidth = 0;
};

// What the resize rule does: nothing (minimised), one snap of the outer height or width (which
// raises a new resize), or the arrangement of the controls.
struct SearchFormLayout {
    enum class Step { Nothing, SetHeight, SetWidth, Arrange };
    Step step = Step::Nothing;
    double snapTo = 0;  // the outer height (SetHeight) or width (SetWidth) to set

    // Step::Arrange. A width that would be negative (a window narrower than a control's left
    // edge) is 0; so is a negative free width, which makes columns 2 to 4 zero wide until the
    // window is widened or columns 1, 5 and 6 are narrowed.
    double searchStrWidth = 0;
    double lblVerWidth = 0;
    double menuLineWidth = 0;  // the rule runs from x = 0
    double hitListWidth = 0;
    double hitListHeight = 0;
    double freeWidth = 0;    // client width minus columns 1, 5, 6 and the unassigned width
    double volumeWidth = 0;  // columns 2, 3 and 4
    double folderWidth = 0;
    double nameWidth = 0;

    friend bool operator==(const SearchFormLayout&, const SearchFormLayout&) = default;
};

SearchFormLayout searchFormLayout(const SearchFormSize& size);

// The counter row (captions, counters, the desired match, the update button, the version): each
// control starts at its design left, or, when the one before it had to grow to show its text,
// gap twips after that one's right edge. Positions and widths in twips, in row order.
std::vector<double> rowLefts(std::span<const double> designLefts, std::span<const double> widths,
                             double gap);

struct PixelSize {
    int width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The client area of a first run, before any placement is stored: about 60 % of the screen's
// available area (the window's outer size, extraHeight being the menu and status bars), never
// smaller than the design size.
PixelSize defaultClientSize(PixelSize design, PixelSize available, int extraHeight);

// One control of the counter row as the row's layout sees it.
struct RowControl {
    DesignRect design;          // twips
    double neededWidth;         // twips: the width its text needs, which may exceed the design's
    int neededHeight;           // pixels: the height its text needs (0 for none)
    bool keptWithNext = false;  // a caption, which never ends a line without its value
};

struct PixelRect {
    int left = 0, top = 0, width = 0, height = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

struct CounterRowPlaces {
    std::vector<PixelRect> places;  // in row order
    int hitListTop = 0;             // below the row's last line
};

// The counter row in pixels: each control at least its design size, moved right as rowLefts
// says; one grown taller than its design grows upwards from the bottom of its line. The last
// one (the version) runs to the client area's right edge (clientWidth pixels). Where the row
// does not fit clientWidth, it wraps: a control (with the caption kept with it) that would
// cross the right edge starts a new line at the row's left, and the lines below it and the
// hit list move down; the version wraps when less than half its design width is left to it.
// Without mayWrap (a client area not laid out yet) the row is one line.
CounterRowPlaces counterRowLayout(std::span<const RowControl> row, int clientWidth, double dpiX,
                                  double dpiY, bool mayWrap = true);

}  // namespace brindle
