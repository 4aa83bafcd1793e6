#include "peer/send_queue.h"

namespace brindle {

bool SendQueue::append(const QString& cmd, const QString& data) {
    if (!hasRoom()) return false;
    SendQueueEntry& e = at(QueueTail + 1);
    e.Cmd = cmd;
    e.Data = data;
    ++QueueTail;
    return true;
}

SendQueue::Step SendQueue::takeForSending() {
    if (!hasWaiting()) return {};
    if (at(QueueHead).SendState != 0) return {Tick::Awaiting, {}};
    SendQueueEntry& e = at(++QueueHead);
    e.SendState = 2;
    // Only "sndstr" is ever stored; another command would hold the queue, sending nothing.
    if (e.Cmd != kSendString) return {Tick::Awaiting, {}};
    return {Tick::Send, e.Data};
}

}  // namespace brindle
