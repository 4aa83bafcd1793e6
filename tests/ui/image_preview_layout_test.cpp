/*
 * Checks how FitPreviewImage sizes a picture in a box: the largest size of the picture's
 * proportions that fits the box, less 60 in width and in height and not below zero. One
 * parameterised test runs over a table of boxes, pictures and expected sizes. A box side of 120 or
 * less, or a picture side of zero, gives back the previous size.
 */
#include "ui/image_preview_layout.h"

#include <gtest/gtest.h>

#include "support/qt_print.h"

namespace brindle {
namespace {

struct FitCase {
    const char* what;
    QSizeF inner;
    double pictureWidth, pictureHeight;
    QSizeF pic;
};

class FitPreview : public ::testing::TestWithParam<FitCase> {};

TEST_P(FitPreview, FillsTheBoxAndKeepsTheProportions) {
    const FitCase& c = GetParam();
    // Matches no computed size in the table, so 111 x 222 there means the previous size came back.
    const QSizeF previous(111, 222);
    const PreviewLayout layout =
        FitPreviewImage(c.inner, c.pictureWidth, c.pictureHeight, previous);
    EXPECT_EQ(layout.box, c.inner) << c.what;
    EXPECT_NEAR(layout.pic.width(), c.pic.width(), 1e-9) << c.what;
    EXPECT_NEAR(layout.pic.height(), c.pic.height(), 1e-9) << c.what;
}

// First case: the full width 5640 gives a height of 4230 at 4:3; 60 off each leaves 5580 x 4170.
INSTANTIATE_TEST_SUITE_P(
    Cases, FitPreview,
    ::testing::Values(
        FitCase{"4:3 at the design size, to width", {5640, 5295}, 4, 3, {5580, 4170}},
        FitCase{"square in a square box, to width", {3000, 3000}, 500, 500, {2940, 2940}},
        FitCase{"landscape in a tall box, to width", {1500, 6000}, 1600, 900, {1440, 783.75}},
        FitCase{"portrait in a wide box, to height", {6000, 1500}, 900, 1600, {783.75, 1440}},
        FitCase{"tall picture in a tall box, to height", {2000, 3000}, 1, 4, {690, 2940}},
        FitCase{"small picture enlarged", {6000, 6000}, 16, 16, {5940, 5940}},
        FitCase{"121 twips still fits", {121, 500}, 1, 1, {61, 61}},
        FitCase{"120 wide keeps the old size", {120, 5000}, 1, 1, {111, 222}},
        FitCase{"120 high keeps the old size", {5000, 120}, 1, 1, {111, 222}},
        FitCase{"no width", {3000, 3000}, 0, 10, {111, 222}},
        FitCase{"no height", {3000, 3000}, 10, 0, {111, 222}},
        FitCase{"a line of a picture is never negative", {3000, 2000}, 10000, 1, {2940, 0}},
        FitCase{"a column likewise", {2000, 3000}, 1, 10000, {0, 2940}}),
    [](const auto& info) {
        // Names of parameterised tests may hold letters, digits and underscores, so blanks and
        // punctuation are dropped.
        std::string name;
        for (const char* p = info.param.what; *p; ++p)
            if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
        return name;
    });

}  // namespace
}  // namespace brindle
