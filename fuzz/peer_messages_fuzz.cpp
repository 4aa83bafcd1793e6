// Both peer message splitters, the list-name splitter and the archive end search, on any bytes
// a peer may send: they must stay inside the data and agree with what they return.
#include <QByteArrayView>
#include <cstdint>

#include "peer/peer_protocol.h"
#include "peer/received_archive.h"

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
    return 0;
}
