#include <gtest/gtest.h>

#include <QApplication>

// Every test program runs with a QApplication on Qt's offscreen platform, so that widget tests
// and logic tests share one main().
int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
