#pragma once

#include <QString>

#include "indexing/location.h"
#include "platform/date_time.h"

namespace brindle {

class SendQueue;

// What the two peer ends use of the program's shared state. The serving peer only reads; the
// requesting peer queues its messages and records what it learns of the serving peer. Every
// reply is built from the current values, so a change between two messages shows in the next.
struct PeerContext {
    const QString& NickName;
    const DateTime& JoinDate;
    const LocationTable& LocalLocations;
    const QString& LocalFolder;  // ends with "/"; a list's archive is LocalFolder + name + ".zip"
    SendQueue& sendQueue;
    QString& PeerInfo;      // the serving peer's "I AM" payload: nickname, space, day number
    QString& PeerAddress;   // the serving peer's address as the connection reports it
    QString& IncomingList;  // the archive name of the last announcement: list name + ".zip"
};

}  // namespace brindle
