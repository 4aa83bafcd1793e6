#include "peer/serving_peer.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDir>
#include <QHostAddress>
#include <QSignalSpy>
#include <memory>
#include <vector>

#include "peer_fixture.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::RawPeer;
using test::waitFor;

class ServingPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        world.addLocation("CDs");
        world.addLocation("Music");
        // Only Music has its archive: only Music is offered.
        ASSERT_TRUE(test::writeBytes(world.LocalFolder + "Music.zip", music));
        server.pauseTimeout = std::chrono::milliseconds(50);
        ASSERT_TRUE(server.listen(0, QHostAddress::LocalHost))
            << server.errorString().toStdString();
        ASSERT_TRUE(peer.connectTo(server.port()));
    }

    const QByteArray music{"PK\x03\x04 archive bytes \0 with a zero", 33};
    test::PeerWorld world;
    ServingPeer server{world.context(), world.locale};
    RawPeer peer;
};

TEST_F(ServingPeerTest, AnswersEachMessageByItsExactKeyword) {
    const std::pair<const char*, const char*> cases[] = {
        {"Connecting from: 10.0.0.1", "OK:"},
        {"I AM: Cli 44000.25", "I AM: Srv 3.5"},
        {"Req List Info:", "Lists:\r\nMusic\r\n"},
        {"Req List Info: and more", "Lists:\r\nMusic\r\n"},
        {"i am: Cli 1", "NA:"},
        {"getlist: CDs", "NA:"},
        {"Req List Info", "NA:"},
        {"Hello", "NA:"},
        {":", "NA:"},
    };
    // Each on a connection of its own: a message has no end but the next keyword or a pause.
    for (const auto& [message, reply] : cases) {
        RawPeer one;
        ASSERT_TRUE(one.connectTo(server.port()));
        EXPECT_EQ(one.ask(message, qstrlen(reply)), QByteArray(reply)) << message;
    }

    // Every reply is built from the current state.
    world.NickName.clear();
    world.JoinDate = DateTime::fromParts(1900, 1, 2, 18);
    world.LocalLocations.rows.clear();
    EXPECT_EQ(peer.ask("I AM: x", 10), QByteArray("I AM:  3.75"));
    EXPECT_EQ(peer.ask("Req List Info:", 8), QByteArray("Lists:\r\n"));
}

TEST_F(ServingPeerTest, RequestsInPiecesOrRunTogetherAreAnsweredOneByOne) {
    EXPECT_EQ(peer.ask("Connecting from: 1.2.3.4I AM: Cli 3.5Req List Info:", 3 + 13 + 15),
              "OK:I AM: Srv 3.5Lists:\r\nMusic\r\n");
    peer.received.clear();
    for (const char c : QByteArray("GetList: Music")) {
        peer.socket.write(&c, 1);
        peer.socket.flush();
        QTest::qWait(5);
    }
    ASSERT_TRUE(waitFor([&] { return peer.received.size() >= 15 + music.size(); }));
    EXPECT_EQ(peer.received, "List: Music.zip" + music);
}

TEST_F(ServingPeerTest, GetListStreamsTheArchiveAfterItsAnnouncement) {
    QByteArray big(3 * 1024 * 1024 + 17, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i * 7 + i / 4099);
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "Music.zip", big));
    const QByteArray announced = "List: Music.zip";
    EXPECT_EQ(peer.ask("GetList: Music", announced.size() + big.size()), announced + big);
    // The next request is answered after the archive, never inside it.
    EXPECT_EQ(peer.ask("Connecting from: x", 3), "OK:");
}

TEST_F(ServingPeerTest, GetListWithoutAnArchiveGetsTheAnnouncementAlone) {
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "Ds.zip", "wrong"));
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "../x.zip", "outside"));
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "a/b.zip", "below"));
    world.addLocation("../x");
    world.addLocation("a/b");
    struct Case {
        const char* message;
        const char* announced;
    } cases[] = {
        {"GetList: CDs", "List: CDs.zip"},    // a row, but no archive
        {"GetList:CDs", "List: Ds.zip"},      // asks for Ds, which is not offered
        {"GetList: cds", "List: cds.zip"},    // no row
        {"GetList: ../x", "List: ../x.zip"},  // a row, but never a file outside the folder
        {"GetList: a/b", "List: a/b.zip"},
    };
    for (const Case& c : cases) {
        // The next reply follows the announcement at once: nothing else was sent between.
        const QByteArray announced = peer.ask(c.message, qstrlen(c.announced));
        EXPECT_EQ(announced + peer.ask("Connecting from: x", 3), QByteArray(c.announced) + "OK:")
            << c.message;
    }
}

TEST_F(ServingPeerTest, AListNamedOutsideTheCodePageIsAskedForAsItIsOffered) {
    // Offered as "??" (the messages stay in the code page); asked for by that name, its archive
    // is sent unchanged.
    static const char kArchive[] = "PK\x03\x04 \xEF\xBB\xBF UTF-8 listing inside";
    const QByteArray archive(kArchive, sizeof kArchive - 1);
    world.addLocation(QStringLiteral("日本"));
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + QStringLiteral("日本.zip"), archive));
    EXPECT_EQ(server.archiveFor("??"), world.LocalFolder + QStringLiteral("日本.zip"));
    const QByteArray announced = "List: ??.zip";
    EXPECT_EQ(peer.ask("GetList: ??", announced.size() + archive.size()), announced + archive);
    EXPECT_TRUE(server.archiveFor("?").isEmpty());
}

TEST_F(ServingPeerTest, TheFirstRowWithAnArchiveIsSent) {
    EXPECT_TRUE(server.archiveFor("CDs").isEmpty());
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "CDs.zip", "z"));
    world.addLocation("CDs");
    EXPECT_EQ(server.archiveFor("CDs"), world.LocalFolder + "CDs.zip");
    EXPECT_TRUE(server.archiveFor("CDs ").isEmpty());
    EXPECT_EQ(server.offeredLists(), QStringList({"CDs", "Music", "CDs"}));
    // A folder of that name is no archive.
    ASSERT_TRUE(QFile::remove(world.LocalFolder + "Music.zip"));
    ASSERT_TRUE(QDir().mkpath(world.LocalFolder + "Music.zip"));
    EXPECT_TRUE(server.archiveFor("Music").isEmpty());
}

TEST_F(ServingPeerTest, AnArchiveThatCannotBeReadEndsTheDialogueAndSaysSo) {
    QSignalSpy problems(&server, &ServingPeer::problem);
    // A folder that passes for the archive while it is looked up, but cannot be read as one.
    ASSERT_TRUE(QFile::remove(world.LocalFolder + "Music.zip"));
    ASSERT_TRUE(QFile::link("/proc/self/mem", world.LocalFolder + "Music.zip"));
    QSignalSpy gone(&peer.socket, &QTcpSocket::disconnected);
    peer.socket.write("GetList: Music");
    ASSERT_TRUE(waitFor([&] { return gone.count() == 1; }));
    ASSERT_EQ(problems.count(), 1);
    EXPECT_TRUE(problems[0][0].toString().startsWith("Cannot read the list archive " +
                                                     world.LocalFolder + "Music.zip"))
        << problems[0][0].toString().toStdString();
    EXPECT_EQ(peer.received, "");  // no announcement without the archive behind it
}

TEST_F(ServingPeerTest, AFloodWithoutAColonIsOneUnknownMessageAndNeverHeld) {
    const QByteArray flood(4 * 1024 * 1024, 'x');
    peer.socket.write(flood);
    EXPECT_EQ(peer.ask("Connecting from: y", 6), QByteArray("NA:OK:"));
}

TEST_F(ServingPeerTest, ConnectionsAreNumberedAndFreedWhenTheirPeerGoes) {
    server.maxConnections = 400;
    EXPECT_EQ(server.ConnCount(), 1);
    std::vector<std::unique_ptr<RawPeer>> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(std::make_unique<RawPeer>());
        many.back()->socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    }
    for (auto& p : many) p->socket.write("Req List Info:");
    // Three hundred dialogues under a sanitizer on a busy machine take more than the usual wait.
    ASSERT_TRUE(waitFor(
        [&] {
            for (auto& p : many)
                if (p->received.size() < 15) return false;
            return true;
        },
        30000));
    for (auto& p : many) EXPECT_EQ(p->received, QByteArray("Lists:\r\nMusic\r\n"));
    EXPECT_EQ(server.ConnCount(), 301);

    many.clear();
    peer.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    RawPeer late;
    ASSERT_TRUE(late.connectTo(server.port()));
    EXPECT_EQ(late.ask("Connecting from: z", 3), QByteArray("OK:"));
    EXPECT_EQ(server.ConnCount(), 302);
}

// A client that asks and never reads: a plain socket with a small receive buffer.
struct DeafClient {
    int fd = -1;
    explicit DeafClient(quint16 port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        const int small = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~DeafClient() {
        if (fd >= 0) ::close(fd);
    }
    bool say(const QByteArray& bytes) const {
        return fd >= 0 && ::send(fd, bytes.constData(), size_t(bytes.size()), 0) == bytes.size();
    }
};

TEST_F(ServingPeerTest, ClientsThatNeverReadHoldOnlyABoundedQueueAndAreClosed) {
    // An archive far larger than what the connections themselves can hold.
    QByteArray big(48 * 1024 * 1024, '\0');
    for (qsizetype i = 0; i < big.size(); ++i) big[i] = char(i ^ (i >> 9));
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "Music.zip", big));
    big.clear();
    peer.socket.abort();
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    constexpr int kClients = 40;
    std::vector<std::unique_ptr<DeafClient>> deaf;
    for (int i = 0; i < kClients; ++i) {
        deaf.push_back(std::make_unique<DeafClient>(server.port()));
        // Many requests at once, as a hostile client would send them.
        ASSERT_TRUE(deaf.back()->say(QByteArray("GetList: Music").repeated(50)));
    }
    // Every connection is held back by its peer: each has filled its own queue and stopped.
    const qint64 perConnection = ServingPeer::kQueueLimit + ServingPeer::kReadBlock;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            EXPECT_LE(server.queuedBytes(), kClients * perConnection);
            return server.openConnections() == kClients &&
                   server.queuedBytes() >= kClients * ServingPeer::kQueueLimit;
        },
        20000))
        << server.queuedBytes();
    QTest::qWait(100);
    EXPECT_LE(server.queuedBytes(), kClients * perConnection);

    // Connections where nothing moves are closed after the idle time-out.
    server.setIdleTimeout(std::chrono::milliseconds(200));
    for (int i = 0; i < 3; ++i) deaf.push_back(std::make_unique<DeafClient>(server.port()));
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; })) << server.openConnections();
    EXPECT_EQ(server.queuedBytes(), 0);
}

TEST_F(ServingPeerTest, AtTheConnectionCapNewConnectionsWaitUntilOneCloses) {
    server.maxConnections = 3;
    std::vector<std::unique_ptr<RawPeer>> more;
    for (int i = 0; i < 4; ++i) {
        more.push_back(std::make_unique<RawPeer>());
        more.back()->socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        more.back()->socket.write("Connecting from: x");
    }
    const auto answered = [&] {
        int n = 0;
        for (auto& p : more) n += p->received == "OK:";
        return n;
    };
    ASSERT_TRUE(waitFor([&] { return answered() == 2; }));
    QTest::qWait(100);
    EXPECT_EQ(answered(), 2);
    EXPECT_EQ(server.openConnections(), 3);
    EXPECT_FALSE(server.accepting());
    EXPECT_EQ(server.ConnCount(), 3);

    peer.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return answered() == 3; }));
    EXPECT_EQ(server.ConnCount(), 4);
    more.clear();
    ASSERT_TRUE(waitFor([&] { return server.accepting(); }));
}

}  // namespace
}  // namespace brindle
