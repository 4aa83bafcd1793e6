// The peer message splitters, the archive end search and both stream readers, on any bytes a
// peer may send: they must stay inside the data, agree with what they return, and the readers
// must read the same messages however the bytes are cut into reads.
#include <QByteArrayView>
#include <cstdint>
#include <vector>

#include "peer/peer_protocol.h"
#include "peer/received_archive.h"
#include "peer/reply_reader.h"
#include "peer/request_reader.h"

using namespace brindle;

namespace {

// A view lies inside data.
bool inside(QByteArrayView part, QByteArrayView data) {
    return part.isEmpty() ||
           (part.data() >= data.data() && part.data() + part.size() <= data.data() + data.size());
}

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// The pieces a stream is cut into: sizes taken in turn from the first bytes.
std::vector<QByteArrayView> cut(QByteArrayView stream, QByteArrayView sizes) {
    std::vector<QByteArrayView> pieces;
    for (qsizetype at = 0, i = 0; at < stream.size(); ++i) {
        const qsizetype n = std::min<qsizetype>(
            stream.size() - at, sizes.isEmpty() ? 1 : 1 + quint8(sizes[i % sizes.size()]) % 16);
        pieces.push_back(stream.sliced(at, n));
        at += n;
    }
    return pieces;
}

std::vector<ReplyEvent> readReplies(const std::vector<QByteArrayView>& pieces) {
    ReplyReader reader;
    for (const char* request : {"Connecting from: 1.2.3.4", "I AM: A 1",
                                "Req List Info:", "GetList: A", "GetList: ", "GetList: B C"})
        reader.requestSent(request);
    std::vector<ReplyEvent> events;
    for (QByteArrayView piece : pieces)
        for (ReplyEvent& e : reader.feed(piece)) events.push_back(std::move(e));
    for (ReplyEvent& e : reader.flush()) events.push_back(std::move(e));
    check(reader.settled() || !reader.awaitingArchive());
    return events;
}

std::vector<PeerRequest> readRequests(const std::vector<QByteArrayView>& pieces) {
    const QList<QByteArray> offered = {"A", "AB", "", "B C"};
    RequestReader reader;
    std::vector<PeerRequest> requests;
    for (QByteArrayView piece : pieces)
        for (PeerRequest& r : reader.feed(piece, offered)) requests.push_back(std::move(r));
    for (PeerRequest& r : reader.flush(offered)) requests.push_back(std::move(r));
    check(!reader.open());
    return requests;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const QByteArrayView data(reinterpret_cast<const char*>(bytes), qsizetype(size));

    const ServingSplit serving = splitServingSide(data);
    check(inside(serving.keyword, data) && inside(serving.payload, data));
    check(!serving.keyword.contains(':'));

    const RequestingSplit requesting = splitRequestingSide(data);
    check(inside(requesting.keyword, data) && inside(requesting.payload, data));
    check(requesting.keyword.size() < kRequestingPeek);
    if (requesting.kind == RequestingSplit::Kind::Lists)
        for (QByteArrayView name : splitListNames(requesting.payload))
            check(inside(name, data) && !name.contains("\r\n"));

    qsizetype from = 0;
    if (const auto end = zipArchiveEnd(data, from)) check(*end > 0 && *end <= data.size());
    check(from >= 0 && from <= data.size());

    // Whole streams: the first bytes choose how the rest is cut.
    const QByteArrayView sizes = data.first(std::min<qsizetype>(data.size(), 8));
    const QByteArrayView stream = data.sliced(sizes.size());
    const std::vector<ReplyEvent> replies = readReplies({stream});
    check(readReplies(cut(stream, sizes)) == replies);
    check(readReplies(cut(stream, {})) == replies);
    for (const ReplyEvent& e : replies)
        check(e.bytes.size() <= stream.size() && e.name.size() <= stream.size());
    const std::vector<PeerRequest> requests = readRequests({stream});
    check(readRequests(cut(stream, sizes)) == requests);
    check(readRequests(cut(stream, {})) == requests);
    return 0;
}
