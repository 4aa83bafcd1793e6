/*
 * Works out where the search form's controls go, as plain arithmetic that touches no widget and
 * keeps nothing between calls. Lengths are mostly computed in twips and become pixels through the
 * logical DPI of their axis. One path turns a window size into a snap or an arrangement; the other
 * sets the counter row out along one endless line with rowLefts, then cuts that line into rows
 * that fit the client area.
 */
#include "ui/search_form_layout.h"

#include <algorithm>
#include <cmath>

namespace brindle {

double twipsPerPixel(double logicalDpi) { return 1440.0 / logicalDpi; }

double pixelsToTwips(double pixels, double logicalDpi) {
    return pixels * twipsPerPixel(logicalDpi);
}

// Halves round away from zero, unlike in roundHalfEven: at 96 DPI 37.5 twips are 2.5 pixels and
// give 3.
int twipsToPixels(double twips, double logicalDpi) {
    return int(std::lround(twips / twipsPerPixel(logicalDpi)));
}

double roundHalfEven(double value) {
    const double down = std::floor(value);
    const double fraction = value - down;
    if (fraction < 0.5) return down;
    if (fraction > 0.5) return down + 1;
    return std::fmod(down, 2.0) == 0 ? down : down + 1;
}

SearchFormLayout searchFormLayout(const SearchFormSize& size) {
    using namespace search_form_design;
    SearchFormLayout out;
    if (size.minimised) return out;
    // One snap per call, height first: a window too small both ways gets its width corrected on
    // the next pass. The arrangement fields stay 0 on these early returns, so step must be checked
    // before using them.
    if (size.height < kMinHeight) {
        out.step = SearchFormLayout::Step::SetHeight;
        out.snapTo = kMinHeight;
        return out;
    }
    if (size.width < kMinWidth) {
        out.step = SearchFormLayout::Step::SetWidth;
        out.snapTo = kMinWidth;
        return out;
    }
    auto notNegative = [](double w) { return std::max(w, 0.0); };
    out.step = SearchFormLayout::Step::Arrange;
    out.searchStrWidth = notNegative(size.clientWidth - kSearchStrLeft);
    out.lblVerWidth = notNegative(size.clientWidth - kLblVerLeft);
    out.menuLineWidth = notNegative(size.clientWidth);
    out.hitListWidth = notNegative(size.clientWidth - kHitListLeft);
    out.hitListHeight = notNegative(size.clientHeight - kHitListTop);

    const double kept = roundHalfEven(size.matchWidth) + roundHalfEven(size.sizeWidth) +
                        roundHalfEven(size.dateWidth);
    out.freeWidth = notNegative(roundHalfEven(size.clientWidth - kept - kUnassignedWidth));
    // The shares add up to 100, so the three columns use up the free width: 9000 - 2430 - 340 =
    // 6230 splits into 996.8, 1370.6 and 3862.6.
    out.volumeWidth = out.freeWidth * kVolumeShare / 100;
    out.folderWidth = out.freeWidth * kFolderShare / 100;
    out.nameWidth = out.freeWidth * kNameShare / 100;
    return out;
}

std::vector<double> rowLefts(std::span<const double> designLefts, std::span<const double> widths,
                             double gap) {
    std::vector<double> lefts;
    lefts.reserve(designLefts.size());
    for (std::size_t i = 0; i < designLefts.size(); ++i) {
        double left = designLefts[i];
        // The previous left is the one already moved, so a push carries on along the row until a
        // design gap absorbs it. With a gap of 45, a control at 60 grown to 1500 moves its
        // neighbour from 1320 to 1605.
        if (i > 0) left = std::max(left, lefts[i - 1] + widths[i - 1] + gap);
        lefts.push_back(left);
    }
    return lefts;
}

PixelSize defaultClientSize(PixelSize design, PixelSize available, int extraHeight) {
    constexpr double kShare = 0.6;
    return {std::max(design.width, int(available.width * kShare)),
            std::max(design.height, int(available.height * kShare) - extraHeight)};
}

CounterRowPlaces counterRowLayout(std::span<const RowControl> row, int clientWidth, double dpiX,
                                  double dpiY, bool mayWrap) {
    using namespace search_form_design;
    CounterRowPlaces out;
    const int listTop = twipsToPixels(kHitList.top, dpiY);
    out.hitListTop = listTop;
    if (row.empty()) return out;
    std::vector<double> designLefts, widths;
    for (const RowControl& control : row) {
        designLefts.push_back(control.design.left);
        widths.push_back(std::max(control.design.width, control.neededWidth));
    }
    const std::vector<double> lefts = rowLefts(designLefts, widths, kRowGap);

    // Which line each control goes on, and how far left that line's controls move.
    std::vector<int> line(row.size(), 0), shift(row.size(), 0);
    const int rowLeft = twipsToPixels(row.front().design.left, dpiX);
    int lineStep = 0;
    for (const RowControl& control : row)
        lineStep =
            std::max({lineStep, control.neededHeight, twipsToPixels(control.design.height, dpiY)});
    lineStep += twipsToPixels(kRowGap, dpiY);
    int lines = 1, lineShift = 0;
    for (std::size_t i = 0; i < row.size(); ++i) {
        const std::size_t groupEnd = row[i].keptWithNext && i + 1 < row.size() ? i + 1 : i;
        const int left = twipsToPixels(lefts[i], dpiX) - lineShift;
        const bool last = groupEnd + 1 == row.size();
        // The last control needs only half its design width to stay on the line, because its width
        // is later set to whatever room is left.
        const int right = last
                              ? left + twipsToPixels(row.back().design.width, dpiX) / 2
                              : twipsToPixels(lefts[groupEnd] + widths[groupEnd], dpiX) - lineShift;
        // A control already at the row's left never wraps, however wide it is: a new line would
        // give it no more room and leave an empty line behind.
        const bool startsLine = left <= rowLeft;
        if (mayWrap && right > clientWidth && !startsLine) {
            lineShift = twipsToPixels(lefts[i], dpiX) - rowLeft;
            ++lines;
        }
        for (std::size_t j = i; j <= groupEnd; ++j) {
            line[j] = lines - 1;
            shift[j] = lineShift;
        }
        i = groupEnd;
    }

    for (std::size_t i = 0; i < row.size(); ++i) {
        PixelRect r;
        const int down = line[i] * lineStep;
        r.height = std::max(twipsToPixels(row[i].design.height, dpiY), row[i].neededHeight);
        // The bottom may not pass the hit list's top. At 96 DPI that top is 52, so a control
        // designed at 36 that needs 24 pixels starts at 28, before its line's offset is added.
        r.top = std::min(twipsToPixels(row[i].design.top, dpiY), listTop - r.height) + down;
        r.left = twipsToPixels(lefts[i], dpiX) - shift[i];
        r.width = twipsToPixels(widths[i], dpiX);
        if (i + 1 == row.size() && clientWidth - r.left > 0) r.width = clientWidth - r.left;
        out.places.push_back(r);
    }
    out.hitListTop = listTop + (lines - 1) * lineStep;
    return out;
}

}  // namespace brindle
