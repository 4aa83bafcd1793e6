// Both ends rebuild the messages of a dialogue from the stream: the same bytes, split in any way,
// must give the same messages.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "peer/list_archive.h"
#include "peer/reply_reader.h"
#include "peer/request_reader.h"
#include "peer_fixture.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"

namespace brindle {
namespace {

using Kind = ReplyEvent::Kind;

using test::packed;

// Bytes that do not compress, so that an archive of them is long and full of CR LF and "PK".
QByteArray noise(int size) {
    QByteArray bytes(size, '\0');
    quint32 x = 1;
    for (char& c : bytes) c = char((x = x * 1664525u + 1013904223u) >> 24);
    return bytes;
}

// The ways a stream can be cut into reads.
using Splitter = std::function<std::vector<QByteArray>(const QByteArray&)>;
struct Split {
    const char* name;
    Splitter cut;
};

std::vector<QByteArray> inPieces(const QByteArray& all, qsizetype size) {
    std::vector<QByteArray> pieces;
    for (qsizetype at = 0; at < all.size(); at += size) pieces.push_back(all.mid(at, size));
    return pieces;
}

const Split kSplits[] = {
    {"AllAtOnce", [](const QByteArray& all) { return std::vector<QByteArray>{all}; }},
    {"ByteByByte", [](const QByteArray& all) { return inPieces(all, 1); }},
    {"InSevens", [](const QByteArray& all) { return inPieces(all, 7); }},
    {"InPiecesOf1000", [](const QByteArray& all) { return inPieces(all, 1000); }},
    {"GrowingPieces",
     [](const QByteArray& all) {
         std::vector<QByteArray> pieces;
         for (qsizetype at = 0, n = 1; at < all.size(); at += n, n = n * 2 + 1)
             pieces.push_back(all.mid(at, n));
         return pieces;
     }},
};

// A recorded dialogue, each message as it was sent.
struct Recorded {
    std::vector<QByteArray> requests, replies;
};

Recorded dialogue(const QByteArray& a, const QByteArray& b) {
    return {{"Connecting from: 127.0.0.1", "I AM: Cli 3.75", "Req List Info:", "GetList: CDs",
             "GetList: Gone", "GetList: My Music ", "GetList: DNA: samples"},
            {"OK:", "I AM: Bob Smith 43832.6278356481",
             "Lists:\r\nCDs\r\nGone\r\nMy Music \r\nDNA: samples\r\n", "List: CDs.zip", a,
             "List: Gone.zip", "List: My Music .zip", b, "NA:"}};
}

QByteArray joined(const std::vector<QByteArray>& messages, int from = 0) {
    QByteArray all;
    for (std::size_t i = std::size_t(from); i < messages.size(); ++i) all += messages[i];
    return all;
}

class ReplyStream : public ::testing::TestWithParam<Split> {};

// The replies of the recorded dialogue. Driven, the reader learns of each request only as it
// leaves, once the reply before has begun, as the requesting peer sends them; otherwise it
// knows them all at once (which lets one read hold every reply).
std::vector<ReplyEvent> readReplies(const Recorded& d, const std::vector<QByteArray>& pieces,
                                    bool driven) {
    ReplyReader reader;
    std::vector<ReplyEvent> events;
    std::size_t sent = 0;
    for (const std::size_t first = driven ? 1 : d.requests.size(); sent < first;)
        reader.requestSent(d.requests[sent++]);
    for (const QByteArray& piece : pieces) {
        for (ReplyEvent& e : reader.feed(piece)) {
            if (e.kind == Kind::Began && sent < d.requests.size())
                reader.requestSent(d.requests[sent++]);
            events.push_back(std::move(e));
        }
    }
    EXPECT_TRUE(reader.settled());
    return events;
}

TEST_P(ReplyStream, GivesTheSameReplies) {
    const QByteArray a = packed("first listing"), b = packed(noise(100000));
    const Recorded d = dialogue(a, b);
    const std::vector<QByteArray> pieces = GetParam().cut(joined(d.replies));
    const std::vector<ReplyEvent> events = readReplies(d, pieces, false);
    const std::vector<ReplyEvent> expected = {
        {Kind::Began, {}, {}},
        {Kind::Ok, {}, {}},
        {Kind::Began, {}, {}},
        {Kind::IAm, "Bob Smith 43832.6278356481", {}},
        {Kind::Began, {}, {}},
        {Kind::Lists, {}, {}},
        {Kind::ListName, "CDs", {}},
        {Kind::ListName, "Gone", {}},
        {Kind::ListName, "My Music ", {}},
        {Kind::ListName, "DNA: samples", {}},
        {Kind::Began, {}, {}},
        {Kind::Announced, "CDs.zip", {}},
        {Kind::Began, {}, {}},
        {Kind::Archive, a, "CDs.zip"},
        {Kind::Began, {}, {}},
        {Kind::Announced, "Gone.zip", {}},
        // The next announcement follows at once: Gone had no archive.
        {Kind::Began, {}, {}},
        {Kind::ArchiveMissing, {}, "Gone.zip"},
        {Kind::Announced, "My Music .zip", {}},
        {Kind::Began, {}, {}},
        {Kind::Archive, b, "My Music .zip"},
        {Kind::Began, {}, {}},
        {Kind::NotAvailable, {}, {}},
    };
    ASSERT_EQ(events.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i].kind, expected[i].kind) << i;
        EXPECT_EQ(events[i].bytes, expected[i].bytes) << i;
        EXPECT_EQ(events[i].name, expected[i].name) << i;
    }
    // Pieces too small to hold a reply to a request not yet sent: the requests may leave as
    // the requesting peer sends them.
    if (pieces.size() > 1 && pieces[0].size() <= 3) {
        EXPECT_EQ(readReplies(d, pieces, true), events);
    }
}

TEST_P(ReplyStream, AReplyWithoutItsOwnEndEndsWhenThePeerFallsSilent) {
    struct Case {
        const char* bytes;
        std::vector<ReplyEvent> afterSilence;
    } cases[] = {
        // Names end at CR LF; what follows the last one is dropped.
        {"Lists:\r\nA\r\nB", {{Kind::ListName, "A", {}}}},
        {"Lists:\r\n", {}},
        {"I AM: Bob 3.5", {{Kind::IAm, "Bob 3.5", {}}}},
        {"Hello", {{Kind::Other, "Hello", {}}}},
        {"OK", {{Kind::Other, "OK", {}}}},
    };
    for (const Case& c : cases) {
        ReplyReader reader;
        reader.requestSent("Req List Info:");
        std::vector<ReplyEvent> got;
        for (const QByteArray& piece : GetParam().cut(c.bytes))
            for (ReplyEvent& e : reader.feed(piece))
                if (e.kind == Kind::ListName) got.push_back(std::move(e));
        EXPECT_FALSE(reader.settled()) << c.bytes;
        for (ReplyEvent& e : reader.flush())
            if (e.kind != Kind::Began && e.kind != Kind::Lists) got.push_back(std::move(e));
        EXPECT_TRUE(reader.settled()) << c.bytes;
        ASSERT_EQ(got.size(), c.afterSilence.size()) << c.bytes;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], c.afterSilence[i]) << c.bytes;
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, ReplyStream, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ReplyReader, AnArchiveCutOffOrTooLongIsMissing) {
    const QByteArray a = packed("first listing");
    ReplyReader reader;
    reader.requestSent("GetList: A");
    std::vector<ReplyEvent> events = reader.feed("List: A.zip" + a.first(a.size() - 1));
    EXPECT_TRUE(reader.awaitingArchive());
    for (ReplyEvent& e : reader.flush()) events.push_back(std::move(e));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (ReplyEvent{Kind::ArchiveMissing, {}, "A.zip"}));
    EXPECT_TRUE(reader.settled());
}

class RequestStream : public ::testing::TestWithParam<Split> {};

TEST_P(RequestStream, GivesTheSameRequests) {
    const Recorded d = dialogue({}, {});
    const QList<QByteArray> offered = {"CD", "CDs", "My Music ", "DNA: samples"};
    RequestReader reader;
    std::vector<PeerRequest> got;
    for (const QByteArray& piece : GetParam().cut(joined(d.requests)))
        for (PeerRequest& r : reader.feed(piece, offered)) got.push_back(std::move(r));
    // The last name is on offer, and no longer name on offer begins with it: it has ended.
    EXPECT_FALSE(reader.open());
    using R = PeerRequest::Kind;
    const std::vector<PeerRequest> expected = {
        {R::Greeting, {}},
        {R::IAm, {}},
        {R::ReqListInfo, {}},
        {R::GetList, "CDs"},
        {R::GetList, "Gone"},
        {R::GetList, "My Music "},
        {R::GetList, "DNA: samples"},
    };
    EXPECT_EQ(got, expected);
}

TEST_P(RequestStream, UnknownMessagesAndNamesOffAnOfferEndAtThePause) {
    const QList<QByteArray> offered = {"CDs"};
    using R = PeerRequest::Kind;
    struct Case {
        const char* bytes;
        std::vector<PeerRequest> expected;
    } cases[] = {
        {"GetList:CDs", {{R::GetList, "Ds"}}},  // the name starts two bytes after the colon
        {"GetList: ", {{R::GetList, ""}}},
        {"getlist: CDs", {{R::Unknown, {}}}},
        {"Hello", {{R::Unknown, {}}}},
        {"Req List Info: and more", {{R::ReqListInfo, {}}}},
        {"Req List Info", {{R::Unknown, {}}}},
        {"GetList: CDs2", {{R::GetList, "CDs"}, {R::Unknown, {}}}},
        // What follows a complete name may begin a keyword: the name has ended all the same.
        {"GetList: CDsC", {{R::GetList, "CDs"}, {R::Unknown, {}}}},
        {"xyzGetList: CDs", {{R::Unknown, {}}, {R::GetList, "CDs"}}},
    };
    for (const Case& c : cases) {
        RequestReader reader;
        std::vector<PeerRequest> got;
        for (const QByteArray& piece : GetParam().cut(c.bytes))
            for (PeerRequest& r : reader.feed(piece, offered)) got.push_back(std::move(r));
        for (PeerRequest& r : reader.flush(offered)) got.push_back(std::move(r));
        EXPECT_EQ(got, c.expected) << c.bytes;
        EXPECT_FALSE(reader.open());
    }
}

INSTANTIATE_TEST_SUITE_P(Splits, RequestStream, ::testing::ValuesIn(kSplits),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brindle
