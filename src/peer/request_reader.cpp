#include "peer/request_reader.h"

#include "peer/peer_protocol.h"
#include "peer/stream_match.h"

namespace brindle {

namespace {

struct Keyword {
    QByteArray text;  // with its colon
    PeerRequest::Kind kind;
};

const Keyword kKeywords[] = {
    {QByteArray(peer_text::kConnectingFrom) + ':', PeerRequest::Kind::Greeting},
    {QByteArray(peer_text::kIAm) + ':', PeerRequest::Kind::IAm},
    {QByteArray(peer_text::kReqListInfo) + ':', PeerRequest::Kind::ReqListInfo},
    {QByteArray(peer_text::kGetList) + ':', PeerRequest::Kind::GetList},
};

// The keyword at pos: Full with its kind, Partial when the bytes end inside one.
Match keywordAt(QByteArrayView bytes, qsizetype pos, const Keyword** found = nullptr) {
    Match best = Match::None;
    for (const Keyword& k : kKeywords) {
        const Match m = matchAt(bytes, pos, k.text);
        if (m == Match::Full) {
            if (found) *found = &k;
            return m;
        }
        if (m == Match::Partial) best = m;
    }
    return best;
}

// Whether name is a name on offer that no longer name on offer may still become. Told from the
// name's own bytes only, so that what follows it, however it is cut into reads, changes nothing.
bool completesOfferedName(QByteArrayView name, const QList<QByteArray>& offered) {
    bool onOffer = false;
    for (const QByteArray& candidate : offered) {
        if (candidate.size() > name.size() && candidate.startsWith(name)) return false;
        if (candidate == name) onOffer = true;
    }
    return onOffer;
}

// Where the name that starts at bytes[0] ends: -1 while that cannot be told yet. After a pause
// it ends at the next keyword or with the bytes.
qsizetype nameEnd(QByteArrayView bytes, const QList<QByteArray>& offered, bool atEnd) {
    for (qsizetype p = 0;; ++p) {
        if (completesOfferedName(bytes.first(p), offered)) return p;
        if (p == bytes.size()) return atEnd ? p : -1;
        const Match k = keywordAt(bytes, p);
        if (k == Match::Full) return p;
        if (k == Match::Partial && !atEnd) return -1;
    }
}

}  // namespace

std::vector<PeerRequest> RequestReader::feed(QByteArrayView bytes,
                                             const QList<QByteArray>& offered) {
    buf_.append(bytes);
    std::vector<PeerRequest> out;
    step(out, offered, false);
    return out;
}

std::vector<PeerRequest> RequestReader::flush(const QList<QByteArray>& offered) {
    std::vector<PeerRequest> out;
    step(out, offered, true);
    buf_.clear();
    state_ = State::AtStart;
    return out;
}

void RequestReader::step(std::vector<PeerRequest>& out, const QList<QByteArray>& offered,
                         bool atEnd) {
    for (;;) {
        if (state_ == State::AtStart) {
            if (buf_.isEmpty()) return;
            const Keyword* k = nullptr;
            const Match m = keywordAt(buf_, 0, &k);
            if (m == Match::Partial && !atEnd) return;
            if (m != Match::Full) {
                out.push_back({PeerRequest::Kind::Unknown, {}});
                state_ = State::Skipping;
                continue;
            }
            if (k->kind == PeerRequest::Kind::GetList) {
                // The name starts after the colon and the one separator, whatever it is.
                if (buf_.size() < k->text.size() + 1 && !atEnd) return;
                buf_.remove(0, std::min(buf_.size(), k->text.size() + 1));
                state_ = State::InName;
                continue;
            }
            out.push_back({k->kind, {}});
            buf_.remove(0, k->text.size());
            state_ = State::Skipping;
            continue;
        }
        if (state_ == State::InName) {
            // A name is looked at only as far as one may reach, however much has arrived.
            const QByteArrayView name =
                QByteArrayView(buf_).first(std::min(buf_.size(), kMaxName + 1));
            const qsizetype end = nameEnd(name, offered, atEnd && name.size() == buf_.size());
            if (end < 0) {
                if (buf_.size() <= kMaxName) return;
                out.push_back({PeerRequest::Kind::Unknown, {}});
                state_ = State::Skipping;
                continue;
            }
            out.push_back({PeerRequest::Kind::GetList, buf_.first(end)});
            buf_.remove(0, end);
            state_ = State::AtStart;
            if (buf_.isEmpty()) return;
            continue;
        }
        // Skipping a payload or an unknown message: up to the next keyword.
        qsizetype p = 0;
        Match m = Match::None;
        for (; p < buf_.size(); ++p)
            if ((m = keywordAt(buf_, p)) != Match::None) break;
        if (m == Match::Partial && atEnd) p = buf_.size();
        buf_.remove(0, p);
        if (m == Match::Full) {
            state_ = State::AtStart;
            continue;
        }
        return;
    }
}

}  // namespace brindle
