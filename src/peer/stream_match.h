#pragma once

#include <QByteArrayView>
#include <algorithm>

namespace brindle {

// Whether a text stands at a place of a stream that is still arriving: Partial when the bytes
// end before it can be told, which a reader of the stream takes as "wait for more".
enum class Match { None, Partial, Full };

inline Match matchAt(QByteArrayView bytes, qsizetype pos, QByteArrayView pattern) {
    const qsizetype have = std::min(pattern.size(), bytes.size() - pos);
    if (bytes.sliced(pos, have) != pattern.first(have)) return Match::None;
    return have == pattern.size() ? Match::Full : Match::Partial;
}

}  // namespace brindle
