// A quit during the data file update, as a process: the window program's own set-up, a slow
// server, Ctrl+Q while the archive comes in, and the process must be gone at once with its memory
// flat. The test runs itself a second time as that program (BRINDLE_QUIT_CHILD set), so that what
// it measures is a whole process ending.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "core/app_state.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/http_server.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "support/zip_files.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

// The child: what app/brindle/main.cpp does, with the questions answered Yes and the user's
// clicks made by timers: Web Update?, then Ctrl+Q 1.5 seconds later. It prints "quit" when it
// presses Ctrl+Q.
void runWindowAndQuitDuringTheUpdate() {
    AppState state;
    SettingsStore settings;
    test::ScriptedDialogs dialogs;
    dialogs.answer(Dialogs::Answer::Yes);
    const Locale locale = Locale::fromEnvironment();
    SearchForm form(state, dialogs, locale, settings);
    form.load(QString());
    form.show();
    QTimer::singleShot(1500, &form, [&form] {
        QApplication::setActiveWindow(&form);
        std::printf("quit\n");
        std::fflush(stdout);
        QTest::keyClick(&form, Qt::Key_Q, Qt::ControlModifier);
    });
    QTimer::singleShot(
        0, &form, [&form] { form.findChild<QPushButton*>(QStringLiteral("WebUpdate"))->click(); });
    QApplication::exec();
}

void quitDuringUpdate(const char* mode, const QStringList& expectedFiles);

// The peak resident memory of a running process, in kB; -1 once it is gone.
qint64 peakMemoryKb(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

TEST(QuitDuringUpdate, EndsTheProcessAtOnceWithItsMemoryFlatAndNoTemporaryFile) {
    if (qEnvironmentVariableIsSet("BRINDLE_QUIT_CHILD")) return runWindowAndQuitDuringTheUpdate();
    const struct {
        const char* mode;
        QStringList files;  // a quit during the download deletes the old archive, as Cancel does
    } cases[] = {
        {"slow", {"main.txt"}},
        {"stalled", {"main.txt"}},
        {"hang", {"main.txt", "main.zip"}},  // the first request waits on a silent server
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        quitDuringUpdate(c.mode, c.files);
    }
}

void quitDuringUpdate(const char* mode, const QStringList& expectedFiles) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString served = root.filePath("served") + '/';
    const QString data = root.filePath("data") + '/';
    // About 20 seconds of archive from the slow server.
    QByteArray noise(2 << 20, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    ASSERT_TRUE(test::makeZip(served + "main.zip", {{"main.txt", noise, {}, true}}));
    // An older archive and its listing, as every update after the first finds them.
    ASSERT_TRUE(test::writeBytes(data + "main.zip", "old archive"));
    ASSERT_TRUE(
        test::setModified(data + "main.zip", QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)));
    ASSERT_TRUE(test::writeBytes(data + "main.txt", "old catalogue\r\n"));
    test::HttpServer server(served, QString::fromLatin1(mode));
    ASSERT_TRUE(server.isRunning());
    ASSERT_TRUE(test::writeBytes(
        root.filePath("config/Brindle/Brindle.ini"),
        ("[Settings]\nLocalFolder=" + data +
         "\nTextFile=main.txt\nArchiveFile=main.zip\nWebServer=" + server.hostAndPort() + "\n")
            .toUtf8()));

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("BRINDLE_QUIT_CHILD", "1");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", root.filePath("config"));
    env.insert("XDG_DATA_HOME", root.filePath("share"));
    env.insert("XDG_CACHE_HOME", root.filePath("cache"));
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(root.path());
    child.setProcessChannelMode(QProcess::SeparateChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=QuitDuringUpdate.*", "--gtest_brief=1"});
    ASSERT_TRUE(child.waitForStarted(10000));
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (!out.contains("quit\n") && child.state() == QProcess::Running &&
           waited.elapsed() < 30000) {
        child.waitForReadyRead(100);
        out += child.readAllStandardOutput();
    }
    ASSERT_TRUE(out.contains("quit\n")) << "the child never quit: " << out.toStdString()
                                        << child.readAllStandardError().toStdString();

    // Gone within 2 seconds of Ctrl+Q, its peak memory read until then.
    qint64 peak = 0;
    const qint64 pid = child.processId();
    QElapsedTimer sinceQuit;
    sinceQuit.start();
    while (child.state() == QProcess::Running && sinceQuit.elapsed() < 2000) {
        peak = std::max(peak, peakMemoryKb(pid));
        child.waitForFinished(20);
    }
    const bool ended = child.state() == QProcess::NotRunning;
    if (!ended) {
        peak = std::max(peak, peakMemoryKb(pid));
        child.kill();
        child.waitForFinished(10000);
    }
    EXPECT_TRUE(ended) << "still running 2 s after the quit";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    EXPECT_LT(peak, 200 * 1024) << "peak memory in kB";
    EXPECT_EQ(test::readBytes(data + "main.txt"), "old catalogue\r\n");
    QStringList files = QDir(data).entryList(QDir::Files | QDir::Hidden);
    files.removeAll("Locations.txt");
    files.removeAll("OfflineLocations.txt");
    EXPECT_EQ(files, expectedFiles) << "no temporary file";
}

}  // namespace
}  // namespace brindle
