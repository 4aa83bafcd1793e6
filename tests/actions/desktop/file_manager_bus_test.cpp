#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>

#include "actions/hit_actions.h"
#include "desktop_programs.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

// Runs only on a session bus of its own (ctest's desktop_bus_tests, under dbus-run-session),
// with a stand-in file manager in a second process.
class FileManagerBus : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping leaves the test body out, but TearDown still runs, with no process started.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus of its own";
        programs.forget();
        manager.start(QCoreApplication::applicationFilePath(),
                      {QStringLiteral("--stand-in-file-manager"), record()});
        ASSERT_TRUE(manager.waitForStarted());
        QDBusConnectionInterface* registry = QDBusConnection::sessionBus().interface();
        ASSERT_NE(registry, nullptr);
        QElapsedTimer waited;
        waited.start();
        // A started process has not necessarily claimed its bus name yet, so this polls for up to
        // five seconds.
        while (!registry->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")) &&
               waited.elapsed() < 5000)
            QThread::msleep(10);
        ASSERT_TRUE(registry->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1")));
    }
    void TearDown() override {
        manager.kill();
        manager.waitForFinished();
    }
    QString record() const { return files.filePath(QStringLiteral("shown")); }

    QTemporaryDir files;
    QProcess manager;
    test::StandInPrograms& programs = test::desktopPrograms();
};

TEST_F(FileManagerBus, ContainingFolderAsksTheFileManagerToSelectTheFile) {
    const QString folder = files.path() + QStringLiteral("/My Music/");
    ASSERT_TRUE(test::writeBytes(folder + QStringLiteral("a b.mp3"), "x"));
    EXPECT_TRUE(ShowFileInFolder(folder, QStringLiteral("a b.mp3")));
    // Read without waiting, so the record must be complete when the call returns. The exact match
    // also rules out a second request.
    EXPECT_EQ(test::readBytes(record()),
              QUrl::fromLocalFile(folder + QStringLiteral("a b.mp3")).toString().toUtf8() + '\n');
    // The opener must stay unused once the file manager has answered.
    EXPECT_FALSE(programs.ran(QStringLiteral("xdg-open")));
}

}  // namespace
}  // namespace brindle
