/*
 * Checks the peer dialogue's text layer and its send queue directly, with no socket or event loop,
 * so a failure here points at parsing, formatting or queue order rather than timing. Messages are
 * built and compared byte for byte, then raw input is split back into keyword and payload as each
 * side of the dialogue does it. The queue tests drive one cycle, append, takeForSending,
 * acknowledge, and read the head, tail and entry states between the steps. Most tests walk a table
 * of cases, and no state passes from one test to another.
 */
#include "peer/peer_protocol.h"

#include <gtest/gtest.h>

#include "peer/peer_host.h"
#include "peer/send_queue.h"
#include "support/qt_print.h"

namespace brindle {
namespace {

using Kind = RequestingSplit::Kind;

// Both overloads give a QByteArray, so views and strings compare with the same literals; the
// QString one goes through Latin-1, one byte per character.
QByteArray bytes(QByteArrayView v) { return v.toByteArray(); }
QByteArray bytes(const QString& s) { return s.toLatin1(); }

struct DayCase {
    DateTime when;
    QChar point;
    const char* text;
};

// Days count from 30 December 1899 as 0, and the time is a fraction of a day. So 2 January 1900 is
// 3 and 18:00 adds 0.75; one second is 1/86400, the 0.0000115... case. Noon on the day before day
// 0 is -0.5.
TEST(JoinDayNumber, GeneralNumericFormWithTheLocalesPoint) {
    const DayCase cases[] = {
        {DateTime::fromParts(1900, 1, 2, 12), u'.', "3.5"},
        {DateTime::fromParts(1900, 1, 2, 18), u'.', "3.75"},
        {DateTime::fromParts(1900, 1, 2), u'.', "3"},
        {DateTime::fromParts(1900, 1, 2, 18), u',', "3,75"},
        {DateTime::zero(), u'.', "0"},
        // 15 significant digits, rounded, and never an exponent however small.
        {DateTime::fromParts(2024, 3, 14, 21, 26, 53), u'.', "45365.8936689815"},
        {DateTime{1}, u'.', "0.0000115740740740741"},
        {DateTime::fromParts(1899, 12, 29, 12), u'.', "-0.5"},
    };
    for (const DayCase& c : cases)
        EXPECT_EQ(joinDayNumber(c.when, c.point), QLatin1String(c.text)) << c.text;
}

TEST(PeerMessages, ExactBytes) {
    EXPECT_EQ(bytes(listReply({"CDs", "Music"})), QByteArray("Lists:\r\nCDs\r\nMusic\r\n"));
    // 8 bytes for the "Lists:" line, 5 for "CDs" and 7 for "Music", each with its CR LF.
    EXPECT_EQ(listReply({"CDs", "Music"}).size(), 20);
    EXPECT_EQ(bytes(listReply({})), QByteArray("Lists:\r\n"));
    EXPECT_EQ(listReply({}).size(), 8);
    // An empty nickname leaves two spaces in a row.
    EXPECT_EQ(bytes(iAmMessage("", "3.5")), QByteArray("I AM:  3.5"));
    // A nickname goes in unescaped, colons and spaces included, so only the last space marks where
    // the day number starts.
    EXPECT_EQ(bytes(iAmMessage("Bob: the 2nd", "3")), QByteArray("I AM: Bob: the 2nd 3"));
    EXPECT_EQ(bytes(greetingMessage("127.0.0.1")), QByteArray("Connecting from: 127.0.0.1"));
    EXPECT_EQ(bytes(getListMessage("CDs  ")), QByteArray("GetList: CDs  "));
    EXPECT_EQ(bytes(getListMessage("")), QByteArray("GetList: "));
    EXPECT_EQ(bytes(announcement("CDs")), QByteArray("List: CDs.zip"));
}

// The payload starts at the colon's index plus 2. In "GetList:CDs" the colon is at 7, so the
// payload starts at 9 and the "C" is lost. With no colon both parts are empty, and a colon at the
// very end leaves an empty payload.
TEST(ServingSplit, KeywordBeforeFirstColonPayloadTwoAfter) {
    struct Case {
        const char* message;
        const char* keyword;
        const char* payload;
    } cases[] = {
        {"GetList: CDs", "GetList", "CDs"},
        {"GetList:CDs", "GetList", "Ds"},  // the separator is skipped whatever it is
        {"GetList: a: b c ", "GetList", "a: b c "},
        {"Req List Info:", "Req List Info", ""},
        {"Req List Info: please", "Req List Info", "please"},
        {"no colon at all", "", ""},
        {":first", "", "irst"},
        {"", "", ""},
    };
    for (const Case& c : cases) {
        const ServingSplit s = splitServingSide(c.message);
        EXPECT_EQ(bytes(s.keyword), QByteArray(c.keyword)) << c.message;
        EXPECT_EQ(bytes(s.payload), QByteArray(c.payload)) << c.message;
    }
}

// The colon must lie within the first 64 bytes: after 63 bytes of keyword it is the 64th and is
// found, after 64 it is out of reach. Keywords match by exact case, and an unknown one gives Other
// with an empty payload. For "Lists:" the two skipped bytes are the CR LF.
TEST(RequestingSplit, PeeksSixtyFourBytesForTheColon) {
    const QByteArray longKeyword = QByteArray(63, 'x') + ":rest";
    const QByteArray tooLong = QByteArray(64, 'x') + ":rest";
    struct Case {
        QByteArray data;
        Kind kind;
        const char* payload;
    } cases[] = {
        {"OK:", Kind::Ok, ""},
        {"NA:", Kind::Other, ""},
        {"I AM: Bob 3.5", Kind::IAm, "Bob 3.5"},
        {"Lists:\r\nA\r\nB", Kind::Lists, "A\r\nB"},
        {"List: CDs.zip", Kind::List, "CDs.zip"},
        // An announcement and its archive read together: the name runs on into the bytes.
        {QByteArray("List: CDs.zipPK\x03\x04", 17), Kind::List, "CDs.zipPK\x03\x04"},
        {"list: CDs.zip", Kind::Other, ""},
        {":OK", Kind::Other, ""},
        {"Lists", Kind::Other, ""},
        {longKeyword, Kind::Other, ""},
        {tooLong, Kind::Other, ""},
        {QByteArray("PK\x03\x04\x14\0\0\0", 8), Kind::Other, ""},
    };
    for (const Case& c : cases) {
        const RequestingSplit s = splitRequestingSide(c.data);
        EXPECT_EQ(s.kind, c.kind) << c.data.constData();
        EXPECT_EQ(bytes(s.payload), QByteArray(c.payload)) << c.data.constData();
    }
    // Kind is Other for both long inputs, so only the keyword shows whether the colon was found.
    EXPECT_EQ(bytes(splitRequestingSide(longKeyword).keyword), QByteArray(63, 'x'));
    EXPECT_TRUE(splitRequestingSide(tooLong).keyword.isEmpty());
}

// A name counts only once its CR LF has arrived, so a trailing piece is left out. An empty run is
// still a name, spaces are kept, and a lone CR or LF is part of the name.
TEST(ListNames, RunsEndedByCrLf) {
    struct Case {
        const char* text;
        std::vector<QByteArray> names;
    } cases[] = {
        {"A\r\nB", {"A"}},
        {"A\r\n\r\nB\r\n", {"A", "", "B"}},
        {"CDs \r\nMusic\r\n", {"CDs ", "Music"}},
        {"", {}},
        {"no end", {}},
        {"A\rB\nC\r\n", {"A\rB\nC"}},
    };
    for (const Case& c : cases) {
        std::vector<QByteArray> got;
        for (QByteArrayView n : splitListNames(c.text)) got.push_back(bytes(n));
        EXPECT_EQ(got, c.names) << c.text;
    }
}

// QueueTail numbers the last message appended and QueueHead the last one sent, both starting from
// 1. SendState is 0 while a message waits and 2 while it is out unanswered.
TEST(SendQueue, SendsOneAtATimeEachAfterAnAnswer) {
    SendQueue q;
    EXPECT_EQ(q.takeForSending().tick, SendQueue::Tick::Idle);
    q.acknowledge();  // nothing sent yet: entry 0, which never holds a message
    EXPECT_EQ(q.entry(0).SendState, 0);

    ASSERT_TRUE(q.append("sndstr", "first"));
    ASSERT_TRUE(q.append("sndstr", "second"));
    EXPECT_EQ(q.QueueTail, 2);
    EXPECT_EQ(q.entry(1).SendState, 0);

    SendQueue::Step step = q.takeForSending();
    EXPECT_EQ(step.tick, SendQueue::Tick::Send);
    EXPECT_EQ(step.text, "first");
    EXPECT_EQ(q.QueueHead, 1);
    EXPECT_EQ(q.entry(1).SendState, 2);
    // Asking again before the answer neither resends the message nor moves the head.
    EXPECT_EQ(q.takeForSending().tick, SendQueue::Tick::Awaiting);
    EXPECT_EQ(q.QueueHead, 1);

    q.acknowledge();
    step = q.takeForSending();
    EXPECT_EQ(step.tick, SendQueue::Tick::Send);
    EXPECT_EQ(step.text, "second");
    q.acknowledge();
    EXPECT_EQ(q.takeForSending().tick, SendQueue::Tick::Idle);
    EXPECT_EQ(q.QueueHead, 2);
}

// Head and tail are running numbers that go on past 1000, while the entries behind them are
// reused: message 1001 takes the entry of message 1.
TEST(SendQueue, EntriesAreUsedAgainOnceTheirMessageIsSent) {
    SendQueue q;
    for (int i = 1; i <= SendQueue::kLastEntry; ++i) ASSERT_TRUE(q.append("sndstr", "m"));
    EXPECT_EQ(q.QueueTail, 1000);
    EXPECT_FALSE(q.append("sndstr", "one more"));  // every entry holds a waiting message
    EXPECT_EQ(q.QueueTail, 1000);
    // The first one sent and answered frees its entry; the one in flight keeps its own.
    ASSERT_EQ(q.takeForSending().tick, SendQueue::Tick::Send);
    EXPECT_FALSE(q.append("sndstr", "one more"));
    q.acknowledge();
    ASSERT_EQ(q.takeForSending().tick, SendQueue::Tick::Send);
    ASSERT_TRUE(q.append("sndstr", "1001"));
    // Message 1002 needs the entry of message 2, which is still in flight.
    EXPECT_FALSE(q.append("sndstr", "1002"));
    // A run sends any number of messages, in the order appended.
    QStringList sent;
    // Each pass answers the message in flight, sends the next and appends one more into the freed
    // entry. The bound is only a ceiling: the loop breaks at Idle once message 2500 is answered.
    for (int n = 1; n <= 2500; ++n) {
        q.acknowledge();
        const SendQueue::Step step = q.takeForSending();
        if (step.tick != SendQueue::Tick::Send) break;
        sent.append(step.text);
        if (q.QueueTail < 2500) {
            ASSERT_TRUE(q.append("sndstr", QString::number(q.QueueTail + 1)));
        }
    }
    EXPECT_EQ(q.QueueHead, 2500);
    // Messages 1 and 2 left before the loop, so sent[i] is message i + 3: 2498 in all, with 1001
    // at index 998.
    EXPECT_EQ(sent.size(), 2498);
    EXPECT_EQ(sent.first(), "m");
    EXPECT_EQ(sent[998], "1001");
    EXPECT_EQ(sent.last(), "2500");
    EXPECT_EQ(q.entry(2500).Data, "2500");
}

// Without a port, 6060 is used; a given port must be all digits from 1 to 65535. An IPv6 address
// needs brackets to carry a port, since bare "fe80::1" is taken whole as the host. Outer spaces
// are dropped.
TEST(PeerHost, HostAndOptionalPort) {
    struct Case {
        const char* text;
        const char* host;  // null: refused
        quint16 port;
    } cases[] = {
        {"peer.example", "peer.example", 6060},
        {" 10.0.0.2:7070 ", "10.0.0.2", 7070},
        {"[::1]:6061", "::1", 6061},
        {"[::1]", "::1", 6060},
        {"fe80::1", "fe80::1", 6060},
        {"", nullptr, 0},
        {":6060", nullptr, 0},
        {"host:", nullptr, 0},
        {"host:0", nullptr, 0},
        {"host:65536", nullptr, 0},
        {"host:60x", nullptr, 0},
        {"[::1", nullptr, 0},
        {"[::1]6060", nullptr, 0},
    };
    for (const Case& c : cases) {
        const std::optional<PeerHost> got = parsePeerHost(QString::fromLatin1(c.text));
        // Stops the test on a mismatch, so the lines below never read an empty optional or compare
        // with a null host.
        ASSERT_EQ(got.has_value(), c.host != nullptr) << c.text;
        if (!got) continue;
        EXPECT_EQ(got->host, QLatin1String(c.host)) << c.text;
        EXPECT_EQ(got->port, c.port) << c.text;
    }
}

}  // namespace
}  // namespace brindle
