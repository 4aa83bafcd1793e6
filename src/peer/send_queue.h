#pragma once

#include <QString>
#include <QStringView>
#include <array>

namespace brindle {

// One outgoing peer message. SendState is 0 while the entry waits or once it is answered, 2
// while it is sent and unanswered.
struct SendQueueEntry {
    QString Cmd;
    QString Data;
    qint32 SendState = 0;
};

// The requesting peer's outgoing messages, sent one at a time by the SndQTime tick, each only
// after something has arrived since the previous one (stop and wait). Entries 1 to 1000 are
// used once each and never cleared: QueueHead is the entry taken last for sending, QueueTail the
// entry appended last, and neither goes back, so a run can queue at most 1000 messages.
class SendQueue {
public:
    static constexpr qint32 kLastEntry = 1000;
    static constexpr QStringView kSendString = u"sndstr";  // send Data as text

    // Stores the message in entry QueueTail + 1. Refused (false, nothing stored) once entry 1000
    // is in use; then nothing more can be queued in this run.
    bool append(const QString& cmd, const QString& data);
    // Something arrived: the entry at QueueHead counts as answered, whatever arrived.
    void acknowledge() { entries_[QueueHead].SendState = 0; }
    bool hasWaiting() const { return QueueHead < QueueTail; }
    // The connection the queued messages were meant for is gone: the waiting entries are passed
    // over (taken, never sent) and the one in flight counts as answered.
    void dropWaiting() {
        QueueHead = QueueTail;
        acknowledge();
    }

    // The queue's step of a SndQTime tick.
    enum class Tick {
        Idle,      // nothing waits: stop the timer
        Awaiting,  // the message in flight is unanswered: keep ticking
        Send,      // stop the timer, then send the text
    };
    struct Step {
        Tick tick = Tick::Idle;
        QString text;
    };
    Step takeForSending();

    const SendQueueEntry& entry(qint32 index) const { return entries_[std::size_t(index)]; }

    qint32 QueueHead = 0;
    qint32 QueueTail = 0;

private:
    std::array<SendQueueEntry, kLastEntry + 1> entries_{};  // entry 0 never holds a message
};

}  // namespace brindle
