/*
 * Cuts the stream that the requesting peer receives into events, with a state machine steered by
 * the requests still unanswered. requestSent() must be called in the order of sending, because the
 * front request tells which reply is being read and the one behind it what may start next. feed()
 * appends to buf_, and step() runs the handler of the current state until one needs more bytes; a
 * finished reply goes through endReply(), which drops the front request. flush() runs the same
 * handlers with atEnd set, which settles pieces held back as undecided.
 */
#include "peer/reply_reader.h"

#include "peer/peer_protocol.h"
#include "peer/received_archive.h"
#include "peer/stream_match.h"

namespace brindle {

namespace {

const QByteArray kOkReply = peer_text::kOkReply;
const QByteArray kNaReply = peer_text::kNotAvailable;
const QByteArray kIAmStart = "I AM: ";
const QByteArray kListsStart = "Lists:\r\n";
const QByteArray kArchiveStart = "PK";

QByteArray announcementOf(const QByteArray& name) { return "List: " + name + ".zip"; }

}  // namespace

void ReplyReader::requestSent(QByteArrayView request) {
    const auto is = [&](const char* keyword) {
        return request.startsWith(keyword) && request.size() > qsizetype(qstrlen(keyword)) &&
               request[qstrlen(keyword)] == ':';
    };
    Request r{RequestKind::Other, {}};
    if (is(peer_text::kConnectingFrom)) {
        r.kind = RequestKind::Greeting;
    } else if (is(peer_text::kIAm)) {
        r.kind = RequestKind::IAm;
    } else if (is(peer_text::kReqListInfo)) {
        r.kind = RequestKind::ReqListInfo;
    } else if (is(peer_text::kGetList)) {
        r.kind = RequestKind::GetList;
        // The serving peer takes the name from two bytes after the colon, as it is sent.
        const qsizetype from = qsizetype(qstrlen(peer_text::kGetList)) + 2;
        // Copied, since the view need not outlive this call; "GetList: CDs" gives "CDs", from byte
        // 9 on.
        r.name = from < request.size() ? request.sliced(from).toByteArray() : QByteArray();
    }
    requests_.push_back(std::move(r));
}

const ReplyReader::Request* ReplyReader::answered() const {
    return requests_.empty() ? nullptr : &requests_.front();
}

// The byte strings with which the reply after the current one can begin; they end a reply that
// carries no length. They come from the second queued request or, with just one queued, from the
// request expected to follow it. An empty list means that no end can be recognized, so the text
// runs on until flush().
QList<QByteArray> ReplyReader::nextStarts() const {
    Request next;
    if (requests_.size() >= 2) {
        next = requests_[1];
    } else if (const Request* now = answered(); now && now->kind == RequestKind::IAm) {
        next = {RequestKind::ReqListInfo, {}};  // always asked next, maybe not sent yet
    } else if (now && now->kind == RequestKind::ReqListInfo && !names_.isEmpty()) {
        // Just the first name counts: when the reply lists CDs and then DVDs, the start looked for
        // is "List: CDs.zip".
        next = {RequestKind::GetList, names_.first()};
    } else {
        return {};
    }
    switch (next.kind) {
        case RequestKind::Greeting:
            return {kOkReply, kNaReply};
        case RequestKind::IAm:
            return {kIAmStart, kNaReply};
        case RequestKind::ReqListInfo:
            return {kListsStart, kNaReply};
        case RequestKind::GetList:
            return {announcementOf(next.name), kNaReply};
        case RequestKind::Other:
            break;
    }
    return {kNaReply};
}

// Reports Began once for a message: messageOpen_ stays set until the message is complete, so its
// later pieces report nothing.
void ReplyReader::markBegun(std::vector<ReplyEvent>& out) {
    if (messageOpen_) return;
    messageOpen_ = true;
    unasked_ = requests_.empty();
    out.push_back({ReplyEvent::Kind::Began, {}, {}});
}

void ReplyReader::enter(State state, qsizetype consumed) {
    buf_.remove(0, consumed);
    state_ = state;
}

void ReplyReader::endReply() {
    if (!requests_.empty()) requests_.pop_front();
    // A message already begun is the start of the next reply, if any was asked for.
    if (messageOpen_) unasked_ = requests_.empty();
    state_ = State::AtStart;
    kept_.clear();
    overflowed_ = false;
}

std::vector<ReplyEvent> ReplyReader::feed(QByteArrayView bytes) {
    buf_.append(bytes);
    std::vector<ReplyEvent> out;
    step(out, false);
    return out;
}

std::vector<ReplyEvent> ReplyReader::flush() {
    std::vector<ReplyEvent> out;
    step(out, true);
    return out;
}

bool ReplyReader::settled() const {
    // What the peer sends unasked answers nothing, and no request waits for its end.
    return requests_.empty() &&
           ((state_ == State::AtStart && buf_.isEmpty()) || (messageOpen_ && unasked_));
}

// A handler returns true after it changed the state or consumed a piece, so one arrival can yield
// many events; false means that it waits for more bytes.
void ReplyReader::step(std::vector<ReplyEvent>& out, bool atEnd) {
    for (bool progress = true; progress;) {
        switch (state_) {
            case State::AtStart:
                progress = stepAtStart(out, atEnd);
                break;
            case State::InIAm:
            case State::InOther:
                progress = stepUndelimited(out, atEnd);
                break;
            case State::InLists:
                progress = stepLists(out, atEnd);
                break;
            case State::AfterAnnouncement:
                progress = stepAfterAnnouncement(out, atEnd);
                break;
            case State::InArchive:
                progress = stepArchive(out, atEnd);
                break;
        }
    }
}

bool ReplyReader::stepAtStart(std::vector<ReplyEvent>& out, bool atEnd) {
    using Kind = ReplyEvent::Kind;
    if (buf_.isEmpty()) return false;
    markBegun(out);
    const Request* request = answered();
    // Left empty when no GetList is being answered, which takes the entry out of the comparison
    // below. It must outlive forms, which holds a view of it.
    const QByteArray announced =
        request && request->kind == RequestKind::GetList ? announcementOf(request->name) : "";
    enum class Form { Ok, Na, Announced, IAm, Lists };
    const std::pair<QByteArrayView, Form> forms[] = {
        {kOkReply, Form::Ok},       {kNaReply, Form::Na},         {kIAmStart, Form::IAm},
        {kListsStart, Form::Lists}, {announced, Form::Announced},
    };
    bool undecided = false;
    for (const auto& [start, form] : forms) {
        if (start.isEmpty()) continue;
        const Match m = matchAt(buf_, 0, start);
        // A buffer of "Li" can still become a list reply or an announcement, so the choice waits
        // for more bytes or for flush().
        if (m == Match::Partial) undecided = true;
        if (m != Match::Full) continue;
        const qsizetype length = start.size();
        switch (form) {
            case Form::Ok:
            case Form::Na:
                out.push_back({form == Form::Ok ? Kind::Ok : Kind::NotAvailable, {}, {}});
                // Cleared before endReply(), which would otherwise count this message as the start
                // of the next reply.
                messageOpen_ = false;
                buf_.remove(0, length);
                endReply();
                return true;
            case Form::Announced:
                announced_ = request->name + ".zip";
                out.push_back({Kind::Announced, announced_, {}});
                // The announcement is a message by itself, but its request stays at the front
                // until the archive has come or is found missing.
                messageOpen_ = false;
                enter(State::AfterAnnouncement, length);
                return true;
            case Form::IAm:
                enter(State::InIAm, length);
                return true;
            case Form::Lists:
                out.push_back({Kind::Lists, {}, {}});
                names_.clear();
                enter(State::InLists, length);
                return true;
        }
    }
    if (undecided && !atEnd) return false;
    enter(State::InOther, 0);
    return true;
}

bool ReplyReader::stepUndelimited(std::vector<ReplyEvent>& out, bool atEnd) {
    const QList<QByteArray> starts = nextStarts();
    // end is where the next reply begins, keep where a start cut off by the end of the buffer
    // begins. With only "I AM" unanswered, "BOB 3.5Lis" gives keep 7: "BOB 3.5" moves to kept_ and
    // "Lis" waits for the rest of "Lists:".
    qsizetype end = -1, keep = buf_.size();
    for (qsizetype p = 0; p < buf_.size() && end < 0 && keep == buf_.size(); ++p) {
        for (const QByteArray& s : starts) {
            const Match m = matchAt(buf_, p, s);
            if (m == Match::Full) end = p;
            if (m == Match::Partial && !atEnd) keep = p;
            if (m != Match::None) break;
        }
    }
    const qsizetype taken = end >= 0 ? end : keep;
    const qsizetype room = std::max<qsizetype>(0, kMaxKept - kept_.size());
    // Past kMaxKept the text is still consumed but no longer stored, which bounds the memory. The
    // flag turns the event into Other, so a shortened payload is not reported as an IAm.
    if (taken > room) overflowed_ = true;
    kept_.append(QByteArrayView(buf_).first(std::min(taken, room)));
    buf_.remove(0, taken);
    if (end < 0 && !atEnd) return false;
    if (atEnd) buf_.clear();
    const bool iAm = state_ == State::InIAm && !overflowed_;
    out.push_back({iAm ? ReplyEvent::Kind::IAm : ReplyEvent::Kind::Other, kept_, {}});
    messageOpen_ = false;
    endReply();
    return true;
}

bool ReplyReader::stepLists(std::vector<ReplyEvent>& out, bool atEnd) {
    const auto endLists = [this] {
        messageOpen_ = false;
        endReply();
        return true;
    };
    if (buf_.isEmpty()) return atEnd ? endLists() : false;
    // The next reply can only begin where a name would.
    for (const QByteArray& s : nextStarts()) {
        const Match m = matchAt(buf_, 0, s);
        // The matched bytes stay in buf_, where stepAtStart() reads them as the next reply.
        if (m == Match::Full) return endLists();
        if (m == Match::Partial && !atEnd) return false;
    }
    // A name is looked for only as far as one may reach, however much has arrived.
    const qsizetype crlf =
        QByteArrayView(buf_).first(std::min(buf_.size(), kMaxKept + 2)).indexOf("\r\n");
    if (crlf >= 0) {
        const QByteArray name = buf_.first(crlf);
        names_.append(name);
        out.push_back({ReplyEvent::Kind::ListName, name, {}});
        buf_.remove(0, crlf + 2);
        return true;
    }
    // Text after the last CR LF is a name still arriving, or nothing when the peer fell silent.
    if (atEnd) {
        buf_.clear();
        return endLists();
    }
    // A name of kMaxKept bytes has its CR LF within the first kMaxKept + 2 bytes. With that many
    // here and no CR LF the name is too long, and the text up to the next reply becomes an Other
    // event.
    if (buf_.size() > kMaxKept + 1) {
        overflowed_ = true;
        state_ = State::InOther;
        return true;
    }
    return false;
}

bool ReplyReader::stepAfterAnnouncement(std::vector<ReplyEvent>& out, bool atEnd) {
    const auto missing = [&] {
        out.push_back({ReplyEvent::Kind::ArchiveMissing, {}, announced_});
        endReply();
        return true;
    };
    if (buf_.isEmpty()) {
        if (!atEnd) return false;
        messageOpen_ = false;
        return missing();
    }
    // These bytes begin a message either way, the archive or the next reply; in the second case
    // endReply() carries the open message over.
    markBegun(out);
    const Match m = matchAt(buf_, 0, kArchiveStart);
    if (m == Match::Full) {
        // The signature stays in buf_, because zipArchiveEnd() expects the archive to start at the
        // first byte and scanFrom_ is a position in this buffer.
        scanFrom_ = 0;
        state_ = State::InArchive;
        return true;
    }
    if (m == Match::Partial && !atEnd) return false;
    // What follows is the next reply: no archive came with this announcement.
    return missing();
}

bool ReplyReader::stepArchive(std::vector<ReplyEvent>& out, bool atEnd) {
    if (const std::optional<qsizetype> end = zipArchiveEnd(buf_, scanFrom_)) {
        out.push_back({ReplyEvent::Kind::Archive, buf_.first(*end), announced_});
        buf_.remove(0, *end);
        messageOpen_ = false;
        endReply();
        return true;
    }
    if (atEnd) {
        buf_.clear();
        messageOpen_ = false;
        out.push_back({ReplyEvent::Kind::ArchiveMissing, {}, announced_});
        endReply();
        return true;
    }
    if (buf_.size() > kMaxArchive) {
        // The rest of it is passed over up to the next reply.
        out.push_back({ReplyEvent::Kind::ArchiveMissing, {}, announced_});
        buf_.clear();
        // The request is still at the front; stepUndelimited() reports an Other event and drops it
        // once the next reply begins or flush() is called.
        overflowed_ = true;
        state_ = State::InOther;
        return true;
    }
    return false;
}

}  // namespace brindle
