#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <deque>
#include <vector>

namespace brindle {

// One thing the requesting peer learns from the serving peer's bytes.
struct ReplyEvent {
    enum class Kind {
        Began,           // the first byte of a reply message: the message in flight is answered
        Ok,              // "OK:"
        NotAvailable,    // "NA:"
        IAm,             // bytes: the payload, nickname, space and join day number
        Lists,           // "Lists:" CR LF: the list reply has begun
        ListName,        // bytes: one offered name, as its CR LF completed it
        Announced,       // bytes: the announced archive name, NAME.zip
        Archive,         // name: NAME.zip; bytes: the whole archive
        ArchiveMissing,  // name: an announced archive that did not follow whole
        Other,           // bytes: a reply this side does not know (kept up to kMaxKept)
    };
    Kind kind;
    QByteArray bytes;
    QByteArray name;
    bool operator==(const ReplyEvent&) const = default;
};

// Rebuilds the serving peer's replies from the bytes of one connection, however they arrive.
//
// The protocol frames nothing, so each reply is ended by what the protocol itself gives:
// "OK:" and "NA:" by their length; an announcement by the exact text the request it answers
// asks for ("List: NAME.zip"); an archive, which begins with "PK" right after its announcement,
// by the zip's own end record; a list reply's names by their CR LF. The "I AM" reply and the
// list reply as a whole have no end of their own: each runs until the reply to the next
// request begins (the requesting peer always asks "Req List Info:" after "I AM", and its first
// "GetList" after the list reply), or until the peer falls silent (flush()). The serving peer
// answers one request after the other and says nothing unasked, so the same bytes, split in
// any way, give the same replies.
class ReplyReader {
public:
    // A reply without an end of its own (an unknown reply, an "I AM", a name without its CR LF)
    // keeps at most this much; the rest is passed over.
    static constexpr qsizetype kMaxKept = 64 * 1024;
    // An archive that grows beyond this is dropped as missing.
    static constexpr qsizetype kMaxArchive = qsizetype(1) << 30;

    // Every request, in the order it leaves: the replies are read as answers to them.
    void requestSent(QByteArrayView request);
    // The next bytes of the connection; returns what they completed, in order.
    std::vector<ReplyEvent> feed(QByteArrayView bytes);
    // The peer fell silent (or went): the open message ends where its bytes end.
    std::vector<ReplyEvent> flush();
    // Every request sent has had its whole reply (what the peer sends unasked does not count).
    bool settled() const;
    // An announced archive is still arriving (or may still follow its announcement).
    bool awaitingArchive() const {
        return state_ == State::AfterAnnouncement || state_ == State::InArchive;
    }

private:
    enum class RequestKind { Greeting, IAm, ReqListInfo, GetList, Other };
    struct Request {
        RequestKind kind;
        QByteArray name;  // of a GetList
    };
    enum class State {
        AtStart,            // between replies
        InIAm,              // the "I AM" payload, up to the next reply
        InLists,            // at a name's start, or inside it
        InOther,            // an unknown reply, up to the next reply
        AfterAnnouncement,  // an archive may follow
        InArchive,
    };

    void step(std::vector<ReplyEvent>& out, bool atEnd);
    bool stepAtStart(std::vector<ReplyEvent>& out, bool atEnd);
    bool stepUndelimited(std::vector<ReplyEvent>& out, bool atEnd);
    bool stepLists(std::vector<ReplyEvent>& out, bool atEnd);
    bool stepAfterAnnouncement(std::vector<ReplyEvent>& out, bool atEnd);
    bool stepArchive(std::vector<ReplyEvent>& out, bool atEnd);
    void endReply();
    void enter(State state, qsizetype consumed);
    const Request* answered() const;
    // The first bytes of the replies that can follow the one being read.
    QList<QByteArray> nextStarts() const;
    void markBegun(std::vector<ReplyEvent>& out);

    std::deque<Request> requests_;  // sent and not yet wholly answered; front is being answered
    QList<QByteArray> names_;       // the names of the list reply, in order
    QByteArray buf_;                // bytes of the open message not yet consumed
    QByteArray kept_;               // what an undelimited message has gathered
    QByteArray announced_;          // NAME.zip of the open announcement or archive
    qsizetype scanFrom_ = 0;        // archive end search
    State state_ = State::AtStart;
    bool messageOpen_ = false;  // Began was given for the message being read
    bool overflowed_ = false;
    bool unasked_ = false;  // the open message began while no request was in flight
};

}  // namespace brindle
