#include "peer/received_archive.h"

namespace brindle {

namespace {

constexpr char kEndRecord[] = "PK\x05\x06";       // end of central directory
constexpr char kZip64Locator[] = "PK\x06\x07";    // zip64 end of central directory locator
constexpr char kZip64EndRecord[] = "PK\x06\x06";  // zip64 end of central directory record
constexpr qsizetype kEndRecordSize = 22;          // without its comment
constexpr qsizetype kZip64LocatorSize = 20;

quint64 little(QByteArrayView b, qsizetype at, int size) {
    quint64 v = 0;
    for (int i = size - 1; i >= 0; --i) v = (v << 8) | quint8(b[at + i]);
    return v;
}

// Whether the end record at e gives a central directory that ends right before it (or, in a
// zip64 archive, right before the zip64 end record that its locator names).
bool endRecordHolds(QByteArrayView b, qsizetype e) {
    const quint64 cdSize = little(b, e + 12, 4), cdOffset = little(b, e + 16, 4);
    if (cdOffset != 0xFFFFFFFF && cdSize != 0xFFFFFFFF) return cdOffset + cdSize == quint64(e);
    const qsizetype locator = e - kZip64LocatorSize;
    if (locator < 0 || b.sliced(locator, 4) != QByteArrayView(kZip64Locator, 4)) return false;
    const quint64 record = little(b, locator + 8, 8);
    if (record > quint64(locator) || quint64(locator) - record < 56) return false;
    const qsizetype r = qsizetype(record);
    if (b.sliced(r, 4) != QByteArrayView(kZip64EndRecord, 4)) return false;
    return little(b, r + 48, 8) + little(b, r + 40, 8) == record;
}

}  // namespace

std::optional<qsizetype> zipArchiveEnd(QByteArrayView bytes, qsizetype& scanFrom) {
    for (;;) {
        const qsizetype e = bytes.indexOf(QByteArrayView(kEndRecord, 4), scanFrom);
        if (e < 0) {
            // A signature may be cut at the end of what has arrived.
            scanFrom = std::max(scanFrom, bytes.size() - 3);
            return std::nullopt;
        }
        scanFrom = e;
        if (bytes.size() - e < kEndRecordSize) return std::nullopt;
        if (endRecordHolds(bytes, e)) {
            const qsizetype end = e + kEndRecordSize + qsizetype(little(bytes, e + 20, 2));
            if (end > bytes.size()) return std::nullopt;
            return end;
        }
        scanFrom = e + 1;
    }
}

}  // namespace brindle
