#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <memory>

#include "peer/list_archive.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace {

const QString kListing = BRINDLE_TEST_DATA "/windows-crlf-1252.txt";

// One user's home for a brindle-cli process: its own settings and data folder.
struct Home {
    QTemporaryDir dir;
    QString data() const { return dir.path() + "/data/Brindle/"; }

    void setUp(const QByteArray& locations, const QByteArray& settings) {
        ASSERT_TRUE(brindle::test::writeBytes(data() + "Locations.txt", locations));
        ASSERT_TRUE(brindle::test::writeBytes(dir.path() + "/config/Brindle/Brindle.ini",
                                              "[Settings]\n" + settings));
    }
    std::unique_ptr<QProcess> start(const QStringList& args) const {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", "en_US.UTF-8");
        env.remove("LC_ALL");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        p->start(BRINDLE_CLI, args);
        return p;
    }
};

struct Finished {
    int exitCode;
    QString out, err;
};

Finished finish(QProcess& p) {
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

class PeerCommands : public ::testing::Test {
protected:
    void SetUp() override {
        served.setUp("\"CDs\",\"/media/cds\"\r\n\"Music\",\"/home/u/Music\"\r\n",
                     "NickName=Srv\nJoinDate=1/2/1900 12:00:00 PM\n");
        // CDs is offered with the archive that sharing packs; Music has none and is not.
        ASSERT_TRUE(brindle::test::writeBytes(served.data() + "CDs.txt",
                                              brindle::test::readBytes(kListing)));
        ASSERT_EQ(brindle::packListing(served.data() + "CDs.txt", served.data() + "CDs.zip"), "");
        asking.setUp("", "NickName=Cli\n");
        server = served.start({"serve", "--port", "0"});
        ASSERT_TRUE(server->waitForReadyRead(20000));
        const QString line = QString::fromUtf8(server->readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("Serving 1 lists on port ")) << line.toStdString();
        port = line.section(' ', -1);
    }
    void TearDown() override {
        if (server->state() == QProcess::Running) server->kill();
        server->waitForFinished();
    }

    Home served, asking;
    std::unique_ptr<QProcess> server;
    QString port;
};

TEST_F(PeerCommands, AskLearnsWhoServesWhatAndServeEndsOnSigterm) {
    const Finished asked = finish(*asking.start({"ask", "--wait", "2", "127.0.0.1:" + port}));
    EXPECT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    EXPECT_EQ(asked.out, "Peer: Srv 3.5\nAddress: 127.0.0.1\nOffered: CDs\nAnnounced: CDs.zip\n");

    server->terminate();
    const Finished served = finish(*server);
    EXPECT_EQ(served.exitCode, 0);
    EXPECT_EQ(server->exitStatus(), QProcess::NormalExit);
}

TEST_F(PeerCommands, ListsKeptByAskAreSearchedAsOfflineLists) {
    const QString kept = asking.dir.filePath("kept");
    const Finished asked =
        finish(*asking.start({"ask", "--wait", "2", "--save", kept, "127.0.0.1:" + port}));
    EXPECT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    EXPECT_TRUE(asked.out.endsWith("Announced: CDs.zip\nKept: " + kept + "/CDs.txt\n"))
        << asked.out.toStdString();
    EXPECT_EQ(asked.err, "");
    EXPECT_EQ(brindle::test::readBytes(kept + "/CDs.txt"), brindle::test::readBytes(kListing));
    EXPECT_EQ(brindle::test::readBytes(kept + "/CDs.zip"),
              brindle::test::readBytes(served.data() + "CDs.zip"));

    const Finished found =
        finish(*asking.start({"find", "--match", "40", "jazz live", kept + "/CDs.txt"}));
    const Finished original =
        finish(*asking.start({"find", "--match", "40", "jazz live", kListing}));
    EXPECT_EQ(found.exitCode, 0);
    EXPECT_FALSE(found.out.isEmpty());
    EXPECT_EQ(found.out, original.out);
}

TEST_F(PeerCommands, FailuresAndUsage) {
    // The port is taken by the running server.
    EXPECT_EQ(finish(*served.start({"serve", "--port", port})).exitCode, 1);
    server->kill();
    server->waitForFinished();
    const Finished unreachable = finish(*asking.start({"ask", "127.0.0.1:" + port}));
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(unreachable.err.startsWith("brindle-cli ask: cannot reach"))
        << unreachable.err.toStdString();

    const QStringList usage[] = {
        {"ask"},
        {"ask", "host:99999"},
        {"ask", "a", "b"},
        {"ask", "--wait", "soon", "host"},
        {"ask", "--save", "", "host"},
        {"serve", "--port", "x"},
        {"serve", "extra"},
    };
    for (const QStringList& args : usage)
        EXPECT_EQ(finish(*asking.start(args)).exitCode, 2) << args.join(' ').toStdString();
}

}  // namespace
