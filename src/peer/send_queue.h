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
// after something has arrived since the previous one (stop and wait). QueueHead is the message
// taken last for sending, QueueTail the message appended last; neither goes back. Message n
// lives in entry (n - 1) % 1000 + 1, so an entry is used again once its message has been sent
// and answered: at most 1000 messages are held at once (999 while one is in flight), however
// many a run sends. Entry 0 never holds a message.
class SendQueue {
public:
    static constexpr qint32 kLastEntry = 1000;
    static constexpr QStringView kSendString = u"sndstr";  // send Data as text

    // Stores the message as QueueTail + 1. Refused (false, nothing stored) while every entry
    // holds a message waiting or in flight.
    bool append(const QString& cmd, const QString& data);
    bool hasRoom() const {
        return QueueTail - QueueHead < (QueueHead == 0 ? kLastEntry : kLastEntry - 1);
    }
    // Something arrived: the message at QueueHead counts as answered, whatever arrived.
    void acknowledge() { at(QueueHead).SendState = 0; }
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

    // The entry that holds message index (0: the entry that never holds one).
    const SendQueueEntry& entry(qint32 index) const { return entries_[slot(index)]; }

    qint32 QueueHead = 0;
    qint32 QueueTail = 0;

private:
    static std::size_t slot(qint32 index) {
        return index <= 0 ? 0 : std::size_t((index - 1) % kLastEntry + 1);
    }
    SendQueueEntry& at(qint32 index) { return entries_[slot(index)]; }

    std::array<SendQueueEntry, kLastEntry + 1> entries_{};  // entry 0 never holds a message
};

}  // namespace brindle
