#include <gtest/gtest.h>

#include <QApplication>

#include "desktop_programs.h"

namespace brindle::test {

StandInPrograms& desktopPrograms() {
    static StandInPrograms* programs = [] {
        auto* p = new StandInPrograms;
        p->add(QStringLiteral("xdg-open"));
        return p;
    }();
    return *programs;
}

}  // namespace brindle::test

// The desktop tests run on a real display (tests/support/with-xvfb), where Qt hands files to
// the desktop's opener; every other test program uses the offscreen platform. Without a
// session bus no file manager can be asked to select a file.
int main(int argc, char** argv) {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    brindle::test::desktopPrograms();
    return RUN_ALL_TESTS();
}
