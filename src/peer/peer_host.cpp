/*
 * Splits typed text into host and port by its colons: a leading bracket or exactly one colon
 * allows a port, while no colon or several make the whole text the host.
 */
#include "peer/peer_host.h"

namespace brindle {

std::optional<PeerHost> parsePeerHost(const QString& text) {
    const QString t = text.trimmed();
    PeerHost peer;
    QString portText;
    bool hasPort = false;
    if (t.startsWith(u'[')) {
        const qsizetype close = t.indexOf(u']');
        if (close < 0) return std::nullopt;
        peer.host = t.mid(1, close - 1);
        const QString rest = t.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(u':')) return std::nullopt;
            hasPort = true;
            portText = rest.mid(1);
        }
    } else if (t.count(u':') == 1) {
        const qsizetype colon = t.indexOf(u':');
        peer.host = t.left(colon);
        // Set even when nothing follows the colon, so "host:" is refused below instead of getting
        // the default port.
        hasPort = true;
        portText = t.mid(colon + 1);
    } else {
        peer.host = t;
    }
    if (peer.host.isEmpty()) return std::nullopt;
    if (hasPort) {
        bool ok = false;
        const uint port = portText.toUInt(&ok);
        if (!ok || port == 0 || port > 65535) return std::nullopt;
        peer.port = quint16(port);
    }
    return peer;
}

}  // namespace brindle
