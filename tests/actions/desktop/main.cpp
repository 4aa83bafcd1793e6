#include <gtest/gtest.h>

#include <QApplication>

// The desktop tests run on a real display (tests/support/with-xvfb), where Qt hands files to
// the desktop's opener; every other test program uses the offscreen platform.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
