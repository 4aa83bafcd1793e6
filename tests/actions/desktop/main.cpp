#include <gtest/gtest.h>

#include <QApplication>
#include <string_view>

#include "desktop_programs.h"
#include "stand_in_file_manager.h"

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
// the desktop's opener; every other test program uses the offscreen platform. They run without
// a session bus, so that no file manager is asked to select a file, except the bus tests, which
// get a bus of their own and start this program a second time as a stand-in file manager.
int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--stand-in-file-manager") {
        QCoreApplication app(argc, argv);
        return brindle::test::runStandInFileManager(QString::fromLocal8Bit(argv[2]));
    }
    if (qEnvironmentVariableIsEmpty("BRINDLE_TEST_OWN_BUS")) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    brindle::test::desktopPrograms();
    return RUN_ALL_TESTS();
}
