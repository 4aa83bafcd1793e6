#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <vector>

namespace brindle {

// One request as the serving peer reads it from the stream.
struct PeerRequest {
    enum class Kind { Greeting, IAm, ReqListInfo, GetList, Unknown };
    Kind kind;
    QByteArray name;  // of a GetList: from the second byte after the colon
    bool operator==(const PeerRequest&) const = default;
};

// Rebuilds the requesting peer's messages from the bytes of one connection, however they arrive.
//
// A request begins with its keyword and colon ("Connecting from:", "I AM:", "Req List Info:",
// "GetList:"); the protocol has no other delimiter, so a message runs until the next keyword
// and colon begin, or until the peer pauses (flush()). A request is given as soon as what it
// asks is known: the first three at their colon (their payloads are never read), a "GetList"
// once its name is complete: when a keyword follows it, or when it is exactly a name on offer
// that no longer offered name could still become. Bytes that begin no keyword are an unknown
// message, given once (answered "NA:") and passed over up to the next keyword.
class RequestReader {
public:
    // A name longer than this is no name on offer: the request is given as unknown.
    static constexpr qsizetype kMaxName = 64 * 1024;

    // offered: the names on offer, in the code page, for telling where a name ends.
    std::vector<PeerRequest> feed(QByteArrayView bytes, const QList<QByteArray>& offered);
    // The peer paused: a message still open ends where its bytes end.
    std::vector<PeerRequest> flush(const QList<QByteArray>& offered);
    // Bytes wait whose meaning is not known yet (flush() would end them).
    bool open() const { return state_ != State::AtStart || !buf_.isEmpty(); }

private:
    enum class State { AtStart, InName, Skipping };
    void step(std::vector<PeerRequest>& out, const QList<QByteArray>& offered, bool atEnd);

    QByteArray buf_;
    State state_ = State::AtStart;
};

}  // namespace brindle
