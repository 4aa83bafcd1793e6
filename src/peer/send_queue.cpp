#include "peer/send_queue.h"

namespace brindle {

bool SendQueue::append(const QString& cmd, const QString& data) {
    if (QueueTail >= kLastEntry) return false;
    SendQueueEntry& e = entries_[std::size_t(QueueTail) + 1];
    e.Cmd = cmd;
    e.Data = data;
    ++QueueTail;
    return true;
}

SendQueue::Step SendQueue::takeForSending() {
    if (!hasWaiting()) return {};
    if (entries_[std::size_t(QueueHead)].SendState != 0) return {Tick::Awaiting, {}};
    SendQueueEntry& e = entries_[std::size_t(++QueueHead)];
    e.SendState = 2;
    // Only "sndstr" is ever stored; another command would hold the queue, sending nothing.
    if (e.Cmd != kSendString) return {Tick::Awaiting, {}};
    return {Tick::Send, e.Data};
}

}  // namespace brindle
