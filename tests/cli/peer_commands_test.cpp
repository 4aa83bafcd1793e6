/*
 * Runs brindle-cli serve and ask as real processes and checks what they print, which files they
 * keep and how they exit. Home keeps the settings and data of the serving and the asking side
 * apart. The PeerCommands fixture starts a server on a free port, reads that port from its first
 * output line and lets ask dial it. In the hostile cases the test process plays the server itself,
 * on its own event loop, so while ask runs it has to wait with QTest::qWaitFor, because a blocking
 * wait would leave the peer unable to answer.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>

#include "peer/list_archive.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/zip_files.h"

namespace {

const QString kListing = BRINDLE_TEST_DATA "/windows-crlf-1252.txt";

// One user's home for a brindle-cli process: its own settings and data folder.
struct Home {
    // Deleted together with the Home, so a Home must outlive the processes started from it.
    QTemporaryDir dir;
    QString data() const { return dir.path() + "/data/Brindle/"; }

    // The settings are lines below the [Settings] heading, each with its own line end. A failed
    // ASSERT here returns from setUp only; the calling test runs on, marked as failed.
    void setUp(const QByteArray& locations, const QByteArray& settings) {
        ASSERT_TRUE(brindle::test::writeBytes(data() + "Locations.txt", locations));
        ASSERT_TRUE(brindle::test::writeBytes(dir.path() + "/config/Brindle/Brindle.ini",
                                              "[Settings]\n" + settings));
    }
    // Returns without waiting for the program to start or end. The caller owns the process, and
    // destroying it while it runs kills it.
    std::unique_ptr<QProcess> start(const QStringList& args,
                                    const QString& program = BRINDLE_CLI) const {
        auto p = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("LANG", "en_US.UTF-8");
        // LC_ALL would override LANG, so a value inherited from the machine has to go for the line
        // above to count.
        env.remove("LC_ALL");
        env.insert("XDG_DATA_HOME", dir.path() + "/data");
        env.insert("XDG_CONFIG_HOME", dir.path() + "/config");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(dir.path());
        p->start(program, args);
        return p;
    }
};

struct Finished {
    int exitCode;
    QString out, err;
};

// Also fits a process that has already ended: the wait then returns at once, and output not read
// before is still buffered. After the fixture has read the server's first line, only what follows
// that line is returned here.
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
        // Port 0 lets the system pick a free port, so that test runs side by side do not collide.
        server = served.start({"serve", "--port", "0"});
        ASSERT_TRUE(server->waitForReadyRead(20000));
        // The count of 1 shows that Music was left out. The port is the last word: "Serving 1
        // lists on port 40123" gives "40123".
        const QString line = QString::fromUtf8(server->readLine()).trimmed();
        ASSERT_TRUE(line.startsWith("Serving 1 lists on port ")) << line.toStdString();
        port = line.section(' ', -1);
    }
    // A test may have ended the server itself, so it is killed only if still running. The wait
    // makes sure it is gone before its home folder is deleted.
    void TearDown() override {
        if (server->state() == QProcess::Running) server->kill();
        server->waitForFinished();
    }

    // Declared before the server, because members are destroyed in reverse order: the process goes
    // first, then the folders it works in.
    Home served, asking;
    std::unique_ptr<QProcess> server;
    QString port;
};

TEST_F(PeerCommands, AskLearnsWhoServesWhatAndServeEndsOnSigterm) {
    // The temporary process lives until the end of the full expression, so finish has collected
    // everything before it is destroyed.
    const Finished asked = finish(*asking.start({"ask", "--wait", "2", "127.0.0.1:" + port}));
    EXPECT_EQ(asked.exitCode, 0) << asked.err.toStdString();
    EXPECT_EQ(asked.out, "Peer: Srv 3.5\nAddress: 127.0.0.1\nOffered: CDs\nAnnounced: CDs.zip\n");

    // Sends SIGTERM. NormalExit below proves that the server ended by itself; dying of the signal
    // would be reported as CrashExit.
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

    // The same search over the kept copy and over the source listing must print the same. The
    // check for non-empty output keeps two searches that find nothing from passing as equal.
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
    // With the server gone nobody listens on its port any more, so the same address that worked
    // before now gives a connection failure.
    server->kill();
    server->waitForFinished();
    const Finished unreachable = finish(*asking.start({"ask", "127.0.0.1:" + port}));
    EXPECT_EQ(unreachable.exitCode, 1);
    EXPECT_TRUE(unreachable.err.startsWith("brindle-cli ask: cannot reach"))
        << unreachable.err.toStdString();

    // Usage errors exit with 2, failures at run time with 1. Port 99999 is wrong because a TCP
    // port ends at 65535.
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

// A serving peer played by the test, answering each message as the case says; it runs on the
// test's event loop while brindle-cli ask talks to it.
struct HostilePeer {
    QTcpServer server;
    // Must be set before a client connects, since calling an empty std::function throws. It gets
    // whatever bytes have arrived as one message, with no splitting or joining.
    std::function<void(QTcpSocket&, const QByteArray&)> answer;
    // Owned here so that the timers keep firing after the answer that started them has returned.
    std::vector<std::unique_ptr<QTimer>> timers;

    HostilePeer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            QTcpSocket* s = server.nextPendingConnection();
            QObject::connect(s, &QTcpSocket::readyRead, [this, s] { answer(*s, s->readAll()); });
        });
    }
    // Writes bytes every ms milliseconds on the socket, for ever.
    void every(QTcpSocket& s, int ms, const QByteArray& bytes) {
        timers.push_back(std::make_unique<QTimer>());
        // The socket is the context object of the connection: once it is destroyed, the timer no
        // longer calls the lambda that writes to it.
        QObject::connect(timers.back().get(), &QTimer::timeout, &s,
                         [&s, bytes] { s.write(bytes); });
        timers.back()->start(ms);
    }
};

// Answers as a serving peer would, with the given "I AM" reply, list reply and archives.
void answerAsPeer(QTcpSocket& s, const QByteArray& message, const QByteArray& iAm,
                  const QByteArray& lists, const QByteArray& archive) {
    // The prefixes are the steps of the dialogue in order: greeting, names, offered lists, then a
    // request for one list. The last reply cuts off the 9 characters of "GetList: ", so "GetList:
    // CDs" is answered with "List: CDs.zip" and the archive bytes right behind it. An empty
    // archive leaves the bare announcement.
    if (message.startsWith("Connecting from:")) s.write("OK:");
    if (message.startsWith("I AM:")) s.write(iAm);
    if (message.startsWith("Req List Info:")) s.write(lists);
    if (message.startsWith("GetList: ")) s.write("List: " + message.mid(9) + ".zip" + archive);
}

// The peer answers on this thread, so qWaitFor keeps the event loop turning until ask has ended;
// finish then merely collects the result.
Finished askWhileServing(const Home& home, const QStringList& args) {
    std::unique_ptr<QProcess> p = home.start(args);
    EXPECT_TRUE(QTest::qWaitFor([&] { return p->state() == QProcess::NotRunning; }, 30000))
        << "ask did not end";
    return finish(*p);
}

TEST(AskAHostilePeer, EndsInTimeShowsNoControlCharacterAndKeepsOnlyTheAnnouncedListing) {
    Home home;
    home.setUp("", "NickName=Cli\n");
    const QString save = home.dir.filePath("save");
    // Stands for a file the user already had in the folder. Two of the archives below carry an
    // entry of the same name, and it must survive every case.
    ASSERT_TRUE(brindle::test::writeBytes(save + "/victim.txt", "the user's"));
    const QByteArray good = brindle::test::makeZip({{"good.txt", "a listing"}});
    const QByteArray stray =
        brindle::test::makeZip({{"victim.txt", "replaced"}, {".bashrc", "evil"}});
    const QByteArray stowaway = brindle::test::makeZip(
        {{"good.txt", "a listing"}, {".bashrc", "evil"}, {"victim.txt", "x"}});
    struct Case {
        const char* name;
        std::function<void(HostilePeer&, QTcpSocket&, const QByteArray&)> answer;
        int exitCode;
        QString out, err;
    } cases[] = {
        // Announcements nobody asked for, after the dialogue: they are no part of it.
        {"EndlessAnnouncements",
         [](HostilePeer& h, QTcpSocket& s, const QByteArray& m) {
             // The announcement comes without archive bytes. The dialogue itself is complete,
             // hence exit status 0, and the missing archive is reported on stderr only.
             answerAsPeer(s, m, "I AM: Srv 3.5", "Lists:\r\nA\r\n", "");
             if (m.startsWith("GetList")) h.every(s, 200, "List: A.zip");
         },
         0, "Peer: Srv 3.5\nAddress: 127.0.0.1\nOffered: A\nAnnounced: A.zip\n",
         "brindle-cli ask: A.zip not kept: it did not arrive whole\n"},
        {"EndlessNames",
         [](HostilePeer& h, QTcpSocket& s, const QByteArray& m) {
             // The list reply never ends: one more name every 300 ms, about six before the 2
             // second timeout stops ask.
             if (!m.startsWith("GetList")) answerAsPeer(s, m, "I AM: Srv 3.5", "Lists:\r\n", "");
             if (m.startsWith("Req List Info")) h.every(s, 300, "more\r\n");
         },
         1,
         {},
         "brindle-cli ask: the dialogue did not end within 2 seconds\n"},
        {"Drip",
         [](HostilePeer& h, QTcpSocket& s, const QByteArray& m) {
             // The archive begins with "PK" and then grows by one byte every 500 ms, about four
             // bytes within the timeout. Steady arrival of data must not extend the time limit.
             answerAsPeer(s, m, "I AM: Srv 3.5", "Lists:\r\nA\r\n", "PK");
             if (m.startsWith("GetList")) h.every(s, 500, "x");
         },
         1,
         {},
         "brindle-cli ask: the dialogue did not end within 2 seconds\n"},
        {"ControlCharacters",
         [](HostilePeer&, QTcpSocket& s, const QByteArray& m) {
             // The escape, the bell and the line feed in the name each come out as U+FFFD. Without
             // that the name could retitle the terminal, or print a "Kept:" line that looks like
             // one of ask's own.
             answerAsPeer(s, m, "I AM: Evil\x1b]0;owned\x07\nKept: /etc/passwd 3.5",
                          "Lists:\r\nclear\x1b[2J\r\n", "");
         },
         0,
         "Peer: Evil\uFFFD]0;owned\uFFFD\uFFFDKept: /etc/passwd 3.5\nAddress: 127.0.0.1\n"
         "Offered: clear\uFFFD[2J\nAnnounced: clear\uFFFD[2J.zip\n",
         "brindle-cli ask: clear\uFFFD[2J.zip not kept: it did not arrive whole\n"},
        {"StrayEntries",
         [&](HostilePeer&, QTcpSocket& s, const QByteArray& m) {
             answerAsPeer(s, m, "I AM: Srv 3.5", "Lists:\r\ngood\r\n", stray);
         },
         0, "Peer: Srv 3.5\nAddress: 127.0.0.1\nOffered: good\nAnnounced: good.zip\n",
         "brindle-cli ask: good.zip not kept: it holds no listing good.txt\n"},
        {"AStowawayBesideTheListing",
         [&](HostilePeer&, QTcpSocket& s, const QByteArray& m) {
             // The announced good.txt is there, so it is kept, while the two other entries are
             // passed over without a message.
             answerAsPeer(s, m, "I AM: Srv 3.5", "Lists:\r\ngood\r\n", stowaway);
         },
         0,
         "Peer: Srv 3.5\nAddress: 127.0.0.1\nOffered: good\nAnnounced: good.zip\nKept: " + save +
             "/good.txt\n",
         ""},
    };
    for (Case& c : cases) {
        HostilePeer peer;
        peer.answer = [&](QTcpSocket& s, const QByteArray& m) { c.answer(peer, s, m); };
        const Finished asked =
            askWhileServing(home, {"ask", "--wait", "1", "--timeout", "2", "--save", save,
                                   QString("127.0.0.1:%1").arg(peer.server.serverPort())});
        EXPECT_EQ(asked.exitCode, c.exitCode) << c.name << asked.err.toStdString();
        // The failing cases leave out empty, so their stdout is not compared.
        if (c.exitCode == 0) {
            EXPECT_EQ(asked.out, c.out) << c.name;
        }
        EXPECT_EQ(asked.err, c.err) << c.name;
        EXPECT_EQ(brindle::test::readBytes(save + "/victim.txt"), "the user's") << c.name;
        EXPECT_FALSE(QFileInfo::exists(save + "/.bashrc")) << c.name;
        // Nothing of the scratch folder stays.
        for (const QString& entry : QDir(save).entryList(QDir::AllEntries | QDir::Hidden))
            EXPECT_FALSE(entry.startsWith(".brindle-received")) << c.name;
    }
    // Checked after the loop because the cases share one save folder; the last one is the one that
    // puts good.txt there.
    EXPECT_EQ(brindle::test::readBytes(save + "/good.txt"), "a listing");
}

TEST(ServeAtTheDescriptorLimit, StopsAcceptingBeforeItAndGoesOnServing) {
    Home home;
    home.setUp("", "NickName=Srv\n");
    constexpr int kLimit = 120;
    // The word after the -c script becomes $0, here the path of brindle-cli. With exec the program
    // takes over the shell's process id, so the /proc lookup and terminate below reach the server
    // and not a shell around it.
    std::unique_ptr<QProcess> server = home.start(
        {"-c", QString("ulimit -n %1 && exec \"$0\" serve --port 0").arg(kLimit), BRINDLE_CLI},
        "/bin/sh");
    ASSERT_TRUE(server->waitForReadyRead(20000));
    const quint16 port =
        QString::fromUtf8(server->readLine()).trimmed().section(' ', -1).toUShort();
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // 240 connections against a limit of 120 descriptors. connectToHost does not block; the
    // connections come about while the event loop runs below.
    for (int i = 0; i < 2 * kLimit; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    QTcpSocket& first = *idle.front();
    ASSERT_TRUE(first.waitForConnected(5000));
    first.write("Connecting from: x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.bytesAvailable() >= 3; }, 10000));
    EXPECT_EQ(first.readAll(), "OK:");
    // Gives the server time to work through the waiting connections before its descriptors are
    // counted.
    QTest::qWait(500);
    // It stopped taking connections with descriptors to spare, and still answers.
    const qsizetype used = QDir(QString("/proc/%1/fd").arg(server->processId()))
                               .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                               .size();
    // /proc lists one entry per open descriptor. QDir::System is needed to see them all, since
    // links to sockets and pipes point at no ordinary file.
    EXPECT_LT(used, kLimit);
    first.write("I AM: x");
    ASSERT_TRUE(QTest::qWaitFor([&] { return first.bytesAvailable() >= 6; }, 10000));
    EXPECT_TRUE(first.readAll().startsWith("I AM: Srv"));
    server->terminate();
    ASSERT_TRUE(server->waitForFinished(10000));
    EXPECT_EQ(server->exitCode(), 0);
}

TEST(AskAHostilePeer, AnInterruptDuringTheUnpackLeavesNoScratchFolder) {
    Home home;
    home.setUp("", "NickName=Cli\n");
    const QString save = home.dir.filePath("save");
    ASSERT_TRUE(QDir().mkpath(save));
    // A listing that takes a while to unpack, though not so compressible as to be refused.
    QByteArray listing(200 * 1024 * 1024, 'x');
    // Writes 96 pseudo-random bytes at the start of each 4096-byte block: 51200 blocks, about 4.9
    // MB of noise in 200 MiB of 'x'. The fixed seed makes the archive the same on every run.
    quint32 x = 1;
    for (qsizetype at = 0; at < listing.size(); at += 4096)
        for (int i = 0; i < 96; ++i) listing[at + i] = char((x = x * 1664525u + 1013904223u) >> 24);
    const QByteArray big = brindle::test::makeZip({{"big.txt", listing}});
    // Frees the 200 MiB, which are not needed once the archive is made.
    listing.clear();
    HostilePeer peer;
    peer.answer = [&](QTcpSocket& s, const QByteArray& m) {
        answerAsPeer(s, m, "I AM: Srv 3.5", "Lists:\r\nbig\r\n", big);
    };
    std::unique_ptr<QProcess> p =
        home.start({"ask", "--save", save, QString("127.0.0.1:%1").arg(peer.server.serverPort())});
    // Reads the folder anew on each call. The names start with a dot, so QDir::Hidden is needed to
    // find them.
    const auto scratch = [&] {
        return QDir(save).entryList({".brindle-received-*"}, QDir::AllEntries | QDir::Hidden);
    };
    // The scratch folder is the sign that ask has begun to store the archive; a signal sent
    // earlier would leave nothing to clean up and prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scratch().isEmpty(); }, 30000))
        << p->readAllStandardOutput().toStdString() << p->readAllStandardError().toStdString();
    p->terminate();
    ASSERT_TRUE(QTest::qWaitFor([&] { return p->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(scratch(), QStringList());
}

}  // namespace
