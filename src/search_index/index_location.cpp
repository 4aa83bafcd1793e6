/*
 * Places index files in the user's cache folder and names each by its listing's path, not its
 * content, so a changed listing keeps the same index path.
 */
#include "search_index/index_location.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace brindle::search_index {

QString defaultIndexFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Brindle/index");
}

QString indexPathFor(const QString& folder, const QString& listingPath) {
    const QByteArray absolute = QFile::encodeName(QFileInfo(listingPath).absoluteFilePath());
    const QByteArray hash = QCryptographicHash::hash(absolute, QCryptographicHash::Sha256).toHex();
    // Keeps 32 of the 64 hex digits, 128 bits of the hash.
    return QDir(folder).filePath(QString::fromLatin1(hash.left(32)) + QStringLiteral(".index"));
}

}  // namespace brindle::search_index
