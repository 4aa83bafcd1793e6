#include <gtest/gtest.h>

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
        ASSERT_TRUE(
            test::setModified(served + "main.zip", QDateTime::currentDateTimeUtc().addDays(-1)));
    }

    // The settings of the desktop program, as its shutdown writes them.
    void configure(const QString& webServer, const QString& archive = "main.zip") {
        ASSERT_TRUE(test::writeBytes(root.path() + "/config/Brindle/Brindle.ini",
                                     ("[Settings]\nLocalFolder=" + data + "\nTextFile=main.txt\n" +
                                      "ArchiveFile=" + archive + "\nWebServer=" + webServer + "\n")
                                         .toUtf8()));
    }

    Result update(const QStringList& args, const QByteArray& input = {}) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", "en_US.UTF-8");
        env.remove("LC_ALL");
        env.insert("XDG_CONFIG_HOME", root.path() + "/config");
        env.insert("XDG_DATA_HOME", root.path() + "/share");
        p.setProcessEnvironment(env);
        p.setWorkingDirectory(root.path());
        p.start(BRINDLE_CLI, QStringList{"update"} + args);
        p.write(input);
        p.closeWriteChannel();
        p.waitForFinished(60000);
        return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }

    QTemporaryDir root;
    QString served = root.path() + "/served/";
    QString data = root.path() + "/data/";
};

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

    const Result second = update({"--yes"});
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_EQ(second.out, "Your data file is up to date.\n");
}

TEST_F(UpdateCommand, AsksOnTheTerminalWithoutYes) {
    test::HttpServer server(served);
    ASSERT_TRUE(server.isRunning());
    configure(server.hostAndPort());
    const QString question = "An updated data file is avaliable at http://" + server.hostAndPort() +
                             "/main.zip do you want to download the update? [y/N] \n";

    const Result declined = update({}, "n\n");
    EXPECT_EQ(declined.exitCode, 0);
    EXPECT_EQ(declined.out, question);
    EXPECT_FALSE(QFile::exists(data + "main.zip"));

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
        EXPECT_FALSE(QFile::exists(root.path() + "/evil.txt"));
        EXPECT_EQ(QDir(data).entryList(QDir::Files), QStringList({"main.txt", "main.zip"}));
        ASSERT_TRUE(QFile::remove(data + "main.zip"));  // so that the next archive is offered
    }
    {
        test::HttpServer server(served, "no-last-modified");
        ASSERT_TRUE(server.isRunning());
        configure(server.hostAndPort());
        const Result r = update({"--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, "1001: Could not get an update.\n");
    }
    {
        ASSERT_TRUE(test::writeBytes(served + "main.zip", "no zip archive"));
        test::HttpServer server(served);
        configure(server.hostAndPort());
        const Result r = update({"--yes"});
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.out.startsWith("Archive Error: ")) << r.out.toStdString();
    }
    configure("127.0.0.1:1", "");
    const Result unset = update({"--yes"});
    EXPECT_EQ(unset.exitCode, 1);
    EXPECT_TRUE(unset.err.contains("ArchiveFile"));
    EXPECT_EQ(update({"--yes", "extra"}).exitCode, 2);
    EXPECT_EQ(update({"--no-such-option"}).exitCode, 2);
}

}  // namespace
}  // namespace brindle
