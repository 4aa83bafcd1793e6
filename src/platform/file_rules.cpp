#include "platform/file_rules.h"

#include <QFileInfo>

namespace brindle {

bool isOrdinaryFile(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    // isFile() follows a symbolic link and is false for folders, devices, FIFOs and sockets.
    if (!info.exists() || !info.isFile()) return false;
    const QString name = info.fileName();
    return !name.startsWith(u'.') && name.compare(u"pagefile.sys", Qt::CaseInsensitive) != 0;
}

bool isUsableDataFolder(const QString& folder) {
    if (folder.isEmpty()) return false;
    const QFileInfo info(folder);
    // Creating files in a folder takes both write and search permission.
    return info.exists() && info.isDir() && info.isWritable() && info.isExecutable();
}

}  // namespace brindle
