#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>

namespace brindle {
namespace {

// Whether the process has a handler of its own for the signal (the SigCgt mask of
// /proc/PID/status): until then the signal's default action would kill it.
bool catches(qint64 pid, int signal) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (!line.startsWith("SigCgt:")) continue;
        bool ok = false;
        const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
        return ok && (mask >> (signal - 1)) & 1;
    }
    return false;
}

struct SignalCase {
    const char* name;
    int signal;
};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

class TerminationSignalTest : public ::testing::TestWithParam<SignalCase> {};

// A logout or a kill ends the window as its quit does: the settings and the location tables are
// written, and the process exits normally.
TEST_P(TerminationSignalTest, ClosesTheWindowAsAQuitDoes) {
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    window.setProcessEnvironment(env);
    window.start(BRINDLE_WINDOW, {});
    ASSERT_TRUE(window.waitForStarted(10000)) << window.errorString().toStdString();
    const QDeadlineTimer ready(20000);
    while (!catches(window.processId(), GetParam().signal) && !ready.hasExpired())
        QThread::msleep(10);
    ASSERT_TRUE(catches(window.processId(), GetParam().signal))
        << "the window took no handler for the signal within 20 s";

    ::kill(pid_t(window.processId()), GetParam().signal);
    ASSERT_TRUE(window.waitForFinished(10000)) << "the window was still running 10 s after it";
    EXPECT_EQ(window.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(window.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(home.filePath("config/Brindle/Brindle.ini")));
    EXPECT_TRUE(QFile::exists(home.filePath("data/Brindle/Locations.txt")));
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignalTest,
                         ::testing::Values(SignalCase{"SIGTERM", SIGTERM},
                                           SignalCase{"SIGINT", SIGINT},
                                           SignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
