#include <gtest/gtest.h>

#include <QCoreApplication>

// Every test program below the windows runs with a QCoreApplication only, so that a library
// that needs widgets or a display fails its tests instead of passing by chance.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
