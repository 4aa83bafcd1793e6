#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace brindle {

// Where the zip archive that starts at bytes[0] ends: just past its end-of-central-directory
// record and comment, found by the record's signature and checked against the central
// directory's place that it gives (zip64 too). Nothing while those bytes have not all arrived.
// scanFrom carries the search along between calls on a growing buffer (start it at 0): the
// positions before it have been ruled out.
std::optional<qsizetype> zipArchiveEnd(QByteArrayView bytes, qsizetype& scanFrom);

}  // namespace brindle
