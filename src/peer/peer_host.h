#pragma once

#include <QString>
#include <optional>

#include "peer/peer_protocol.h"

namespace brindle {

// Where to reach a serving peer, as the user types it: HOST, HOST:PORT, or an IPv6 address in
// brackets with an optional port ([::1]:6060); a bare IPv6 address is taken whole as the host.
struct PeerHost {
    QString host;
    quint16 port = kDefaultPeerPort;
};
// Nothing for an empty host or a port that is not a number from 1 to 65535.
std::optional<PeerHost> parsePeerHost(const QString& text);

}  // namespace brindle
