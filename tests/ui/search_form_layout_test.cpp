#include "ui/search_form_layout.h"

#include <gtest/gtest.h>

namespace brindle {
namespace {

using Step = SearchFormLayout::Step;

TEST(Twips, PixelsFollowTheLogicalDpi) {
    EXPECT_DOUBLE_EQ(twipsPerPixel(96), 15);
    EXPECT_DOUBLE_EQ(twipsPerPixel(120), 12);
    EXPECT_EQ(twipsToPixels(1500, 96), 100);
    EXPECT_EQ(twipsToPixels(3000, 144), 300);
    EXPECT_EQ(twipsToPixels(22, 96), 1);  // 1.47 px
    EXPECT_EQ(twipsToPixels(23, 96), 2);  // 1.53 px
    EXPECT_DOUBLE_EQ(pixelsToTwips(100, 144), 1000);
}

TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    const struct {
        double in, out;
    } cases[] = {{0.5, 0},  {1.5, 2},   {2.5, 2},   {630.5, 630}, {631.5, 632}, {2.49, 2},
                 {2.51, 3}, {-0.5, -0}, {-1.5, -2}, {-2.5, -2},   {-2.6, -3},   {7, 7}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(roundHalfEven(c.in), c.out) << c.in;
}

// A window of outer size width x height whose client area is 120 twips narrower and 600 twips
// lower (frame and menu bar), with the design widths of columns 1, 5 and 6.
SearchFormSize windowOf(double width, double height, bool minimised = false) {
    SearchFormSize s;
    s.width = width;
    s.height = height;
    s.clientWidth = width - 120;
    s.clientHeight = height - 600;
    s.minimised = minimised;
    s.matchWidth = 630;
    s.sizeWidth = 800;
    s.dateWidth = 1000;
    return s;
}

struct SnapCase {
    const char* name;
    SearchFormSize size;
    Step step;
    double snapTo;
};

class SearchFormSnap : public ::testing::TestWithParam<SnapCase> {};

TEST_P(SearchFormSnap, SnapsOneMeasureAtATime) {
    const SearchFormLayout layout = searchFormLayout(GetParam().size);
    EXPECT_EQ(layout.step, GetParam().step);
    EXPECT_EQ(layout.snapTo, GetParam().snapTo);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFormSnap,
    ::testing::Values(SnapCase{"TooLow", windowOf(9000, 1000), Step::SetHeight, 1500},
                      SnapCase{"TooNarrow", windowOf(2000, 6000), Step::SetWidth, 3000},
                      // The height is put right first; its new resize then fixes the width.
                      SnapCase{"TooSmallBothWays", windowOf(2000, 1000), Step::SetHeight, 1500},
                      SnapCase{"AtTheMinimum", windowOf(3000, 1500), Step::Arrange, 0},
                      SnapCase{"MinimisedTiny", windowOf(200, 100, true), Step::Nothing, 0},
                      SnapCase{"MinimisedLarge", windowOf(9000, 6000, true), Step::Nothing, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SearchFormArrange, ControlsFillTheClientWidthAndColumnsShareTheRest) {
    SearchFormSize s = windowOf(9735, 6615);  // client 9615 x 6015
    const SearchFormLayout layout = searchFormLayout(s);
    ASSERT_EQ(layout.step, Step::Arrange);
    EXPECT_DOUBLE_EQ(layout.searchStrWidth, 9615 - 1080);
    EXPECT_DOUBLE_EQ(layout.lblVerWidth, 9615 - 7680);
    EXPECT_DOUBLE_EQ(layout.menuLineWidth, 9615);
    EXPECT_DOUBLE_EQ(layout.hitListWidth, 9615);
    EXPECT_DOUBLE_EQ(layout.hitListHeight, 6015 - 780);
    // 9615 - 630 - 800 - 1000 - 340 = 6845, shared 16:22:62.
    EXPECT_DOUBLE_EQ(layout.freeWidth, 6845);
    EXPECT_DOUBLE_EQ(layout.volumeWidth, 1095.2);
    EXPECT_DOUBLE_EQ(layout.folderWidth, 1505.9);
    EXPECT_DOUBLE_EQ(layout.nameWidth, 4243.9);
    EXPECT_NEAR(layout.volumeWidth + layout.folderWidth + layout.nameWidth, 6845, 1e-9);
}

TEST(SearchFormArrange, KeptColumnsAndTheFreeWidthAreRoundedHalfToEven) {
    SearchFormSize s = windowOf(9735, 6615);
    s.matchWidth = 630.5;    // 630
    s.sizeWidth = 801.5;     // 802
    s.dateWidth = 999.6;     // 1000
    s.clientWidth = 9612.5;  // 9612.5 - 2432 - 340 = 6840.5 -> 6840
    EXPECT_DOUBLE_EQ(searchFormLayout(s).freeWidth, 6840);
    s.clientWidth = 9613.5;  // 6841.5 -> 6842
    EXPECT_DOUBLE_EQ(searchFormLayout(s).freeWidth, 6842);
}

TEST(SearchFormArrange, WidthsThatWouldBeNegativeAreZero) {
    // A client 3000 wide: narrower than lblVer's left edge and than the kept columns with the
    // unassigned 340 (2770 + wide date column).
    SearchFormSize s = windowOf(3120, 1500);
    s.dateWidth = 2000;
    const SearchFormLayout layout = searchFormLayout(s);
    ASSERT_EQ(layout.step, Step::Arrange);
    EXPECT_DOUBLE_EQ(layout.searchStrWidth, 3000 - 1080);
    EXPECT_DOUBLE_EQ(layout.lblVerWidth, 0);
    EXPECT_DOUBLE_EQ(layout.freeWidth, 0);
    EXPECT_DOUBLE_EQ(layout.volumeWidth, 0);
    EXPECT_DOUBLE_EQ(layout.folderWidth, 0);
    EXPECT_DOUBLE_EQ(layout.nameWidth, 0);
    EXPECT_DOUBLE_EQ(layout.hitListHeight, 900 - 780);

    // A client area lower than the hit list's top and narrower than the search box's left edge
    // (a frame wider than the design's).
    s.clientWidth = 1000;
    s.clientHeight = 500;
    const SearchFormLayout tiny = searchFormLayout(s);
    EXPECT_DOUBLE_EQ(tiny.searchStrWidth, 0);
    EXPECT_DOUBLE_EQ(tiny.hitListHeight, 0);
    EXPECT_DOUBLE_EQ(tiny.hitListWidth, 1000);
}

// A first run takes about 60 % of the screen, and never less than the design size.
TEST(DefaultClientSize, TakesMostOfALargeScreenAndTheDesignOnASmallOne) {
    const PixelSize design{641, 401};
    const struct {
        PixelSize available;
        PixelSize client;
    } cases[] = {{{1920, 1040}, {1152, 624 - 50}},
                 {{2560, 1400}, {1536, 840 - 50}},
                 {{800, 600}, {641, 401}},
                 {{1280, 700}, {768, 401}},
                 {{0, 0}, {641, 401}}};
    for (const auto& c : cases)
        EXPECT_EQ(defaultClientSize(design, c.available, 50), c.client) << c.available.width;
}

}  // namespace
}  // namespace brindle
