#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace brindle {

// What became of an archive received from a peer.
struct KeptList {
    bool kept = false;
    QString archivePath;   // where the archive was kept
    QStringList listings;  // the listing files unpacked beside it
    QString problem;       // why it was not kept
};

// Keeps an archive that a peer sent, named archiveName (a plain, not hidden file name ending in
// ".zip", NAME.zip), in folder: it is unpacked with the safe unpacker into a scratch folder there
// first, and only when it unpacks cleanly and holds the listing NAME.txt at its top are that
// listing and the archive put in place, each in one step; nothing else it holds is kept. They
// replace only files that an earlier copy of the same list wrote (NAME.txt with NAME.zip beside
// it), never a file of the user's. Anything else is refused and leaves folder as it was. The
// peer chooses the names, so no name can leave folder; the scratch folder goes on every path.
KeptList keepReceivedList(const QString& archiveName, const QByteArray& archive,
                          const QString& folder);

}  // namespace brindle
