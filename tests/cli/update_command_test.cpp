/*
 * Runs brindle-cli update against a local HTTP server and checks its exit status, its messages and
 * the data folder it leaves behind. The fixture packs the archive to serve, and configure writes
 * the settings that lead the program to the server, so the server has to be started first to know
 * its address. update feeds the whole input and waits for the end, while startUpdate leaves the
 * process running for the signal test. All files live below one temporary root, which the cases of
 * a test share.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include "support/http_server.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/zip_files.h"

namespace brindle {
namespace {

struct Result {
    int exitCode;
    QString out;
    QString err;
};

class UpdateCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        ASSERT_TRUE(test::makeZip(served + "main.zip", {{"main.txt", "new catalogue\r\n"}}));
        // Yesterday is newer than the archive from 2000 that the signal test puts in place, but
        // not newer than a copy downloaded now.
        ASSERT_TRUE(
            test::setModified(served + "main.zip", QDateTime::currentDateTimeUtc().addDays(-1)));
    }

    // The settings of the desktop program, as its shutdown writes them.
    void configure(const QString& webServer, const QString& archive = "main.zip") {
        // Replaces the whole file, so a test can call this again for each new server.
        ASSERT_TRUE(test::writeBytes(root.path() + "/config/Brindle/Brindle.ini",
                                     ("[Settings]\nLocalFolder=" + data + "\nTextFile=main.txt\n" +
                                      "ArchiveFile=" + archive + "\nWebServer=" + webServer + "\n")
                                         .toUtf8()));
    }

    Result update(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        startUpdate(p, args);
        p.write(input);
        // The program reads end of input after the given text. With empty input a question
        // therefore meets end of input at once and does not wait until the timeout.
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    // brindle-cli update with the settings and data below root, left running with its stdin open.
    void startUpdate(QProcess& p, const QStringList& args) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", "en_US.UTF-8");
        env.remove("LC_ALL");
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("XDG_DATA_HOME", root.path() + "/share");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(root.path());
        p.start(BRINDLE_CLI, QStringList{"update"} + args);
    }

    // Must stay before served and data: members are initialised in the order of declaration, and
    // both paths are built from root.
    QTemporaryDir root;
    QString served = root.path() + "/served/";
    QString data = root.path() + "/data/";
};

// SIGINT and SIGTERM stop the update wherever it is, a second one too: the program ends at once
// as a cancel, with no temporary file left and the old listing kept.
TEST_F(UpdateCommand, SignalsStopTheUpdateAtOnceAndLeaveNoTemporaryFile) {
    // 2 << 20 is 2097152 bytes, or 2 MiB, large enough that the slow server is still sending when
    // the signals arrive.
    QByteArray noise(2 << 20, Qt::Uninitialized);
    for (qsizetype i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919) >> 3);
    ASSERT_TRUE(test::makeZip(served + "main.zip", {{"main.txt", noise, {}, true}}));
    // Writing the archive anew gave it the current time, so the date from SetUp has to be set
    // again.
    ASSERT_TRUE(
        test::setModified(served + "main.zip", QDateTime::currentDateTimeUtc().addDays(-1)));
    // files is what the data folder must hold at the end. Once the download has begun the old
    // main.zip is gone; an update stopped at the date request or at the question still has it.
    const struct {
        const char* name;
        const char* mode;
        bool yes;
        int signal;
        int count;
        const char* waitFor;  // on stdout, before the signals; otherwise the GETs below
        int gets;             // the first asks for the date, the second downloads
        QStringList files;
    } cases[] = {
        {"two SIGTERMs during a slow download", "slow", true, SIGTERM, 2, nullptr, 2, {"main.txt"}},
        {"SIGINT while the server is silent",
         "hang",
         true,
         SIGINT,
         1,
         nullptr,
         1,
         {"main.txt", "main.zip"}},
        {"SIGTERM while the question waits",
         "normal",
         false,
         SIGTERM,
         1,
         "[y/N]",
         0,
         {"main.txt", "main.zip"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the same old listing and archive, whatever the case before left.
        ASSERT_TRUE(test::writeBytes(data + "main.txt", "old catalogue\r\n"));
        ASSERT_TRUE(test::writeBytes(data + "main.zip", "old archive"));
        // Far older than the served archive, so that the update has something to offer.
        ASSERT_TRUE(test::setModified(data + "main.zip",
                                      QDateTime(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC)));
        test::HttpServer server(served, c.mode);
        ASSERT_TRUE(server.isRunning());
        configure(server.hostAndPort());
        QProcess p;
        startUpdate(p, c.yes ? QStringList{"--yes"} : QStringList{});
        ASSERT_TRUE(p.waitForStarted(10000));
        QByteArray out;
        if (c.waitFor) {
            // Up to 100 rounds of 100 ms, about 10 seconds. The output is gathered across rounds,
            // as the question may arrive in pieces.
            for (int i = 0; i < 100 && !out.contains(c.waitFor); ++i) {
                p.waitForReadyRead(100);
                out += p.readAllStandardOutput();
            }
            ASSERT_TRUE(out.contains(c.waitFor)) << out.toStdString();
        } else {
            // The server has been asked: the program's handlers are in place, however slowly
            // a busy machine started it.
            for (int i = 0; i < c.gets; ++i)
                ASSERT_TRUE(server.waitForGet(10000)) << "GET " << i + 1 << " never came";
            // Had the download already ended, the signals would hit nothing and the case would
            // prove nothing.
            ASSERT_EQ(p.state(), QProcess::Running);
        }
        // Sent back to back, so that a second signal can arrive while the first is still being
        // dealt with.
        for (int i = 0; i < c.count; ++i) ::kill(pid_t(p.processId()), c.signal);
        ASSERT_TRUE(p.waitForFinished(10000)) << "still running after the signal";
        // The program has to catch the signal and exit with 1; being killed by it would show as
        // CrashExit.
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p.exitCode(), 1);
        // The hint about --yes belongs to a question that met end of input. An interrupted
        // question must not be taken for that.
        EXPECT_FALSE(p.readAllStandardError().contains("--yes"));
        EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), c.files);
        EXPECT_EQ(test::readBytes(data + "main.txt"), "old catalogue\r\n");
    }
}

TEST_F(UpdateCommand, DownloadsWithYesAndThenReportsUpToDate) {
    test::HttpServer server(served);
    ASSERT_TRUE(server.isRunning());
    configure(server.hostAndPort());

    const Result first = update({"--yes"});
    EXPECT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_EQ(first.out, "");
    EXPECT_FALSE(first.err.contains("download")) << "no bar when stderr is not a terminal";
    EXPECT_EQ(test::readBytes(data + "main.txt"), "new catalogue\r\n");
    EXPECT_EQ(test::readBytes(data + "main.zip"), test::readBytes(served + "main.zip"));

    // Nothing has changed on the server since the first run, so the second has no newer file to
    // fetch and says so, again with status 0.
    const Result second = update({"--yes"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "Your data file is up to date.\n");
}

TEST_F(UpdateCommand, AsksOnTheTerminalWithoutYes) {
    test::HttpServer server(served);
    ASSERT_TRUE(server.isRunning());
    configure(server.hostAndPort());
    // Compared as a whole with stdout, so any change to the program's wording has to be made here
    // too.
    const QString question = "An updated data file is avaliable at http://" + server.hostAndPort() +
                             "/main.zip do you want to download the update? [y/N] \n";

    const Result declined = update({}, "n\n");
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.out, question);
    EXPECT_FALSE(QFile::exists(data + "main.zip"));

    // End of input counts as no: nothing is downloaded and the status is 0 as after "n", but
    // stderr points to --yes.
    const Result noAnswer = update({});
    EXPECT_EQ(noAnswer.exitCode, 0);
    EXPECT_TRUE(noAnswer.err.contains("--yes"));
    EXPECT_FALSE(QFile::exists(data + "main.zip"));

    const Result accepted = update({}, "y\n");
    EXPECT_EQ(accepted.exitCode, 0);
    EXPECT_EQ(accepted.out, question);
    EXPECT_EQ(test::readBytes(data + "main.txt"), "new catalogue\r\n");
}

TEST_F(UpdateCommand, FailuresAndUsageErrorsHaveTheirExitStatus) {
    {
        // A refused entry beside a good one: nothing of the archive is unpacked.
        ASSERT_TRUE(test::writeBytes(data + "main.txt", "old catalogue\r\n"));
        ASSERT_TRUE(test::makeZip(served + "main.zip",
                                  {{"main.txt", "new catalogue\r\n"}, {"../evil.txt", "evil"}}));
        test::HttpServer server(served);
        configure(server.hostAndPort());
        const Result r = update({"--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.contains(
            "Archive Error: Entry refused, its name leads outside the data folder: ../evil.txt"))
            << r.out.toStdString();
        EXPECT_EQ(test::readBytes(data + "main.txt"), "old catalogue\r\n");
        // The data folder is root/data, so "../evil.txt" would land right here.
        EXPECT_FALSE(QFile::exists(root.path() + "/evil.txt"));
        // A refused archive is not kept, so that the next update offers it again.
        EXPECT_EQ(QDir(data).entryList(QDir::Files | QDir::Hidden), QStringList{"main.txt"});
    }
    {
        // Without a date there is nothing to compare the local archive with, so even --yes does
        // not lead to a download.
        test::HttpServer server(served, "no-last-modified");
        ASSERT_TRUE(server.isRunning());
        configure(server.hostAndPort());
        const Result r = update({"--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out,
                  "1001: Could not get an update. The server sent no Last-Modified header.\n");
    }
    {
        // Replaces the served archive by plain text, which can be downloaded but not unpacked.
        ASSERT_TRUE(test::writeBytes(served + "main.zip", "no zip archive"));
        test::HttpServer server(served);
        configure(server.hostAndPort());
        const Result r = update({"--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.startsWith("Archive Error: ")) << r.out.toStdString();
        // Never "up to date" after a refusal: the listing was not unpacked.
        const Result again = update({"--yes"});
        EXPECT_EQ(again.exitCode, 1);
        EXPECT_TRUE(again.out.startsWith("Archive Error: ")) << again.out.toStdString();
    }
    // An empty archive name. The error has to name the setting and not a failed connection to the
    // address beside it.
    configure("127.0.0.1:1", "");
    const Result unset = update({"--yes"});
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_TRUE(unset.err.contains("ArchiveFile"));
    // Wrong arguments give status 2, which tells them apart from the failures above with 1.
    EXPECT_EQ(update({"--yes", "extra"}).exitCode, 2);
    EXPECT_EQ(update({"--no-such-option"}).exitCode, 2);
}

}  // namespace
}  // namespace brindle
