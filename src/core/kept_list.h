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

// Keeps an archive that a peer sent, named archiveName (which must be a plain file name ending
// in ".zip"), in folder: it is unpacked with the safe unpacker into a scratch folder there
// first, and only when every entry unpacks cleanly into a file of the folder's own level are
// the files and the archive put in place, each in one step. Anything else is refused and
// leaves folder as it was. The peer chooses the names, so no name can leave folder.
KeptList keepReceivedList(const QString& archiveName, const QByteArray& archive,
                          const QString& folder);

}  // namespace brindle
