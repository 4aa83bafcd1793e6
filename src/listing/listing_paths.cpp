/*
 * Both paths are made by plain concatenation, so the folder has to end with its separator already.
 */
#include "listing/listing_paths.h"

#include <QDir>

namespace brindle {

namespace {

// A colon or double backslash anywhere is enough, so "C:\x.txt" counts as full on POSIX too.
bool isFullPath(const QString& path) {
    return path.contains(u':') || path.contains(QStringLiteral("\\\\")) ||
           QDir::isAbsolutePath(path);
}

}  // namespace

QString localListingPath(const QString& localFolder, const QString& description) {
    return localFolder + description + QStringLiteral(".txt");
}

QString mainListingPath(const QString& localFolder, const QString& textFile) {
    if (textFile.isEmpty()) return {};
    return isFullPath(textFile) ? textFile : localFolder + textFile;
}

}  // namespace brindle
