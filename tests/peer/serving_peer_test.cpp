#include "peer/serving_peer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QHostAddress>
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
        ASSERT_TRUE(server.listen(0, QHostAddress::LocalHost))
            << server.errorString().toStdString();
        ASSERT_TRUE(peer.connectTo(server.port()));
    }

    test::PeerWorld world;
    test::ProcessEventsYield yield;
    ServingPeer server{world.context(), world.locale, yield};
    RawPeer peer;
};

TEST_F(ServingPeerTest, AnswersEachMessageByItsExactKeyword) {
    const std::pair<const char*, const char*> cases[] = {
        {"Connecting from: 10.0.0.1", "OK:"},
        {"I AM: Cli 44000.25", "I AM: Srv 3.5"},
        {"Req List Info:", "Lists:\r\nCDs\r\nMusic\r\n"},
        {"Req List Info: and more", "Lists:\r\nCDs\r\nMusic\r\n"},
        {"i am: Cli 1", "NA:"},
        {"getlist: CDs", "NA:"},
        {"Req List Info", "NA:"},
        {"Hello", "NA:"},
        {":", "NA:"},
    };
    for (const auto& [message, reply] : cases)
        EXPECT_EQ(peer.ask(message, qstrlen(reply)), QByteArray(reply)) << message;

    // Every reply is built from the current state.
    world.NickName.clear();
    world.JoinDate = DateTime::fromParts(1900, 1, 2, 18);
    world.LocalLocations.rows.clear();
    EXPECT_EQ(peer.ask("I AM: x", 10), QByteArray("I AM:  3.75"));
    EXPECT_EQ(peer.ask("Req List Info:", 8), QByteArray("Lists:\r\n"));
}

TEST_F(ServingPeerTest, GetListSendsTheAnnouncementThenTheArchive) {
    static const char bytes[] = "PK\x03\x04 archive bytes \0 with a zero";
    const QByteArray zip(bytes, sizeof bytes - 1);
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "Music.zip", zip));
    const QByteArray announced = "List: Music.zip";
    EXPECT_EQ(peer.ask("GetList: Music", announced.size() + zip.size()), announced + zip);
    EXPECT_GE(yield.yields, 1);
    EXPECT_GE(peer.arrivals, 2);  // the announcement left by itself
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

TEST_F(ServingPeerTest, TheFirstRowWithAnArchiveIsSent) {
    EXPECT_TRUE(server.archiveFor("CDs").isEmpty());
    ASSERT_TRUE(test::writeBytes(world.LocalFolder + "CDs.zip", "z"));
    world.addLocation("CDs");
    EXPECT_EQ(server.archiveFor("CDs"), world.LocalFolder + "CDs.zip");
    EXPECT_TRUE(server.archiveFor("CDs ").isEmpty());
    // A folder of that name is no archive.
    ASSERT_TRUE(QDir().mkpath(world.LocalFolder + "Music.zip"));
    EXPECT_TRUE(server.archiveFor("Music").isEmpty());
}

TEST_F(ServingPeerTest, AFloodWithoutAColonIsRefusedPieceByPieceAndNeverHeld) {
    const QByteArray flood(1024 * 1024, 'x');
    peer.socket.write(flood);
    // No arrival holds more than one message's worth, so at least 16 are refused.
    const int atLeast = int(flood.size() / (ServingPeer::kMaxMessage + 1));
    ASSERT_TRUE(waitFor([&] { return peer.received.size() >= 3 * atLeast; }));
    EXPECT_EQ(peer.received, QByteArray("NA:").repeated(peer.received.size() / 3));

    // The connection and the server go on.
    RawPeer other;
    ASSERT_TRUE(other.connectTo(server.port()));
    EXPECT_EQ(other.ask("Connecting from: y", 3), QByteArray("OK:"));
}

TEST_F(ServingPeerTest, ConnectionsAreNumberedAndFreedWhenTheirPeerGoes) {
    EXPECT_EQ(server.ConnCount(), 1);
    std::vector<std::unique_ptr<RawPeer>> many;
    for (int i = 0; i < 300; ++i) {
        many.push_back(std::make_unique<RawPeer>());
        many.back()->socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
    }
    for (auto& p : many) p->socket.write("Req List Info:");
    ASSERT_TRUE(waitFor([&] {
        for (auto& p : many)
            if (p->received.size() < 20) return false;
        return true;
    }));
    for (auto& p : many) EXPECT_EQ(p->received, QByteArray("Lists:\r\nCDs\r\nMusic\r\n"));
    EXPECT_EQ(server.ConnCount(), 301);

    many.clear();
    peer.socket.disconnectFromHost();
    ASSERT_TRUE(waitFor([&] { return server.openConnections() == 0; }));
    RawPeer late;
    ASSERT_TRUE(late.connectTo(server.port()));
    EXPECT_EQ(late.ask("Connecting from: z", 3), QByteArray("OK:"));
    EXPECT_EQ(server.ConnCount(), 302);
}

}  // namespace
}  // namespace brindle
