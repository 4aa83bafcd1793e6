#include "peer/requesting_peer.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>

#include "peer/list_archive.h"
#include "peer/serving_peer.h"
#include "peer_fixture.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using test::waitFor;

// The asking side with its own state and SndQTime, as the main window has them.
struct Asker {
    test::PeerWorld world;
    QTimer sndQTime;
    RequestingPeer peer{world.context(), world.locale, sndQTime};
    std::vector<ReplyEvent> events;
    int began = 0;  // reply messages begun

    Asker() {
        world.NickName = QStringLiteral("Cli");
        world.JoinDate = DateTime::fromParts(1900, 1, 2, 18);
        sndQTime.setInterval(100);
        QObject::connect(&sndQTime, &QTimer::timeout, [this] { peer.serveSendQueue(); });
        QObject::connect(&peer, &RequestingPeer::received, [this](const ReplyEvent& e) {
            began += e.kind == ReplyEvent::Kind::Began;
            events.push_back(e);
        });
    }
    const SendQueue& queue() const { return world.sendQueue; }
    QString queued(int entry) const { return queue().entry(entry).Data; }
};

// A serving peer played by the test: it sees each message and answers as it likes.
class RequestingPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(listener.listen(QHostAddress::LocalHost, 0));
        asker.peer.connectToPeer(QStringLiteral("127.0.0.1"), listener.serverPort());
        ASSERT_TRUE(waitFor([&] { return listener.hasPendingConnections(); }));
        far = listener.nextPendingConnection();
        QObject::connect(far, &QTcpSocket::readyRead, [this] { heard += far->readAll(); });
    }
    // Waits for the next message from the asker.
    QByteArray nextMessage() {
        waitFor([&] { return !heard.isEmpty(); });
        return std::exchange(heard, {});
    }
    void answer(const QByteArray& bytes) {
        far->write(bytes);
        far->flush();
    }

    Asker asker;
    QTcpServer listener;
    QTcpSocket* far = nullptr;
    QByteArray heard;
};

TEST_F(RequestingPeerTest, PacesItsMessagesOneAnswerEach) {
    EXPECT_EQ(nextMessage(), "Connecting from: 127.0.0.1");
    EXPECT_EQ(asker.queue().QueueTail, 3);
    // Unanswered: the timer is off and nothing more leaves, however long the wait.
    EXPECT_FALSE(asker.sndQTime.isActive());
    QTest::qWait(250);
    EXPECT_TRUE(heard.isEmpty());
    EXPECT_EQ(asker.queue().QueueHead, 1);
    EXPECT_EQ(asker.queue().entry(1).SendState, 2);

    answer("OK:");
    EXPECT_EQ(nextMessage(), "I AM: Cli 3.75");
    answer("I AM: Bob 3.5");
    EXPECT_EQ(nextMessage(), "Req List Info:");
    // The "I AM" reply has no end of its own: the list reply that follows ends it.
    EXPECT_EQ(asker.world.PeerInfo, "");
    answer("Lists:\r\nA\r\n\r\nB \r\n");
    EXPECT_EQ(nextMessage(), "GetList: A");
    EXPECT_EQ(asker.world.PeerInfo, "Bob 3.5");
    EXPECT_EQ(asker.world.PeerAddress, "127.0.0.1");
    EXPECT_EQ(asker.queued(5), "GetList: ");
    EXPECT_EQ(asker.queued(6), "GetList: B ");
    // Any arrival answers: an unknown reply releases the next message.
    answer("NA:");
    EXPECT_EQ(nextMessage(), "GetList: ");
    answer("List: .zip");
    EXPECT_EQ(nextMessage(), "GetList: B ");
    EXPECT_EQ(asker.world.IncomingList, ".zip");
    answer("List: B .zip");
    ASSERT_TRUE(waitFor([&] { return asker.world.IncomingList == "B .zip"; }));
    answer("archive bytes");  // no archive: an unknown reply, which answers all the same
    ASSERT_TRUE(waitFor([&] { return asker.began == 7; }));
    EXPECT_EQ(asker.world.IncomingList, "B .zip");
    EXPECT_FALSE(asker.queue().hasWaiting());
    EXPECT_FALSE(asker.sndQTime.isActive());
}

TEST_F(RequestingPeerTest, AReplyInPiecesOrRunTogetherIsReadWhole) {
    nextMessage();
    answer("OK:");
    nextMessage();
    answer("I AM: Bob 3.5");
    nextMessage();
    // The second piece of a list reply goes on with its names.
    answer("Lists:\r\nA\r\nB");
    EXPECT_EQ(nextMessage(), "GetList: A");
    answer("\r\nC\r\n");
    ASSERT_TRUE(waitFor([&] { return asker.queue().QueueTail == 6; }));
    EXPECT_EQ(asker.queued(5), "GetList: B");
    EXPECT_EQ(asker.queued(6), "GetList: C");
    // An announcement with the start of its archive: the name is the announced one alone.
    answer(QByteArray("List: A.zipPK\x03\x04", 15));
    ASSERT_TRUE(waitFor([&] { return asker.began == 5; }));
    EXPECT_EQ(asker.world.IncomingList, "A.zip");
    EXPECT_FALSE(asker.peer.settled());  // the archive is still arriving
}

TEST_F(RequestingPeerTest, AskForEveryListOfALongReplyInOrder) {
    QSignalSpy full(&asker.peer, &RequestingPeer::queueFull);
    asker.sndQTime.setInterval(1);
    QByteArray names = "Lists:\r\n";
    for (int i = 0; i < 1500; ++i) names += "L" + QByteArray::number(i) + "\r\n";
    // The far side answers every message at once: the list reply first, then "NA:".
    QByteArrayList asked;
    QObject::disconnect(far, &QTcpSocket::readyRead, nullptr, nullptr);
    far->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QObject::connect(far, &QTcpSocket::readyRead, [&] {
        const QByteArray message = far->readAll();
        asked.append(message);
        answer(asked.size() == 1 ? names : QByteArray("NA:"));
    });
    // A real event loop: qWaitFor sleeps between its rounds, and this takes thousands.
    QEventLoop loop;
    QTimer check, guard;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (asker.peer.settled()) loop.quit();
    });
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(5);
    guard.start(60000);
    loop.exec();
    ASSERT_TRUE(asker.peer.settled()) << asked.size();
    ASSERT_EQ(asked.size(), 3 + 1500);
    for (int i = 0; i < 1500; ++i) ASSERT_EQ(asked[3 + i], "GetList: L" + QByteArray::number(i));
    EXPECT_EQ(full.count(), 0);
}

TEST_F(RequestingPeerTest, APeerThatGoesLeavesTheQueueWaiting) {
    QSignalSpy gone(&asker.peer.socket(), &QTcpSocket::disconnected);
    QSignalSpy failed(&asker.peer, &RequestingPeer::connectionFailed);
    nextMessage();
    far->close();
    ASSERT_TRUE(waitFor([&] { return gone.count() == 1; }));
    EXPECT_EQ(asker.queue().QueueHead, 1);
    EXPECT_EQ(asker.queue().entry(1).SendState, 2);
    EXPECT_FALSE(asker.sndQTime.isActive());
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(RequestingPeerTest, ConnectingAgainDropsWhatWaitedForTheOldPeer) {
    EXPECT_EQ(nextMessage(), "Connecting from: 127.0.0.1");
    asker.peer.connectToPeer(QStringLiteral("127.0.0.1"), listener.serverPort());
    ASSERT_TRUE(waitFor([&] { return listener.hasPendingConnections(); }));
    QTcpSocket* second = listener.nextPendingConnection();
    ASSERT_TRUE(waitFor([&] { return second->bytesAvailable() > 0; }));
    EXPECT_EQ(second->readAll(), "Connecting from: 127.0.0.1");
    EXPECT_EQ(asker.queue().QueueTail, 6);
    EXPECT_EQ(asker.queue().QueueHead, 4);
}

TEST(RequestingPeer, AnUnreachablePeerIsReported) {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();  // nothing listens there now
    Asker asker;
    QSignalSpy failed(&asker.peer, &RequestingPeer::connectionFailed);
    asker.peer.connectToPeer(QStringLiteral("127.0.0.1"), port);
    ASSERT_TRUE(waitFor([&] { return failed.count() == 1; }));
    EXPECT_EQ(asker.queue().QueueTail, 0);
}

// Both ends of the program in one process, over loopback.
TEST(PeerDialogue, TwoListsEndToEnd) {
    test::PeerWorld served;
    served.addLocation("CDs");
    served.addLocation("Music");
    served.addLocation("Tapes");  // no archive: not offered
    const QString cdsListing = served.LocalFolder + "CDs.txt";
    ASSERT_TRUE(test::writeBytes(cdsListing, "the CDs"));
    ASSERT_EQ(packListing(cdsListing, served.LocalFolder + "CDs.zip"), "");
    ASSERT_TRUE(test::writeBytes(served.LocalFolder + "Music.txt", QByteArray(2000000, 'm')));
    ASSERT_EQ(packListing(served.LocalFolder + "Music.txt", served.LocalFolder + "Music.zip"), "");
    ServingPeer server(served.context(), served.locale);
    ASSERT_TRUE(server.listen(0, QHostAddress::LocalHost));

    Asker asker;
    asker.peer.connectToPeer(QStringLiteral("127.0.0.1"), server.port());
    std::vector<ReplyEvent> archives;
    ASSERT_TRUE(waitFor([&] {
        archives.clear();
        for (const ReplyEvent& e : asker.events)
            if (e.kind == ReplyEvent::Kind::Archive) archives.push_back(e);
        return archives.size() == 2;
    }));
    EXPECT_TRUE(asker.peer.settled());
    EXPECT_EQ(archives[0].name, "CDs.zip");
    EXPECT_EQ(archives[0].bytes, test::readBytes(served.LocalFolder + "CDs.zip"));
    EXPECT_EQ(archives[1].name, "Music.zip");
    EXPECT_EQ(archives[1].bytes, test::readBytes(served.LocalFolder + "Music.zip"));
    EXPECT_EQ(asker.world.PeerInfo, "Srv 3.5");
    EXPECT_EQ(asker.world.IncomingList, "Music.zip");
    EXPECT_EQ(asker.queue().QueueTail, 5);
    EXPECT_EQ(asker.queue().QueueHead, 5);
}

}  // namespace
}  // namespace brindle
