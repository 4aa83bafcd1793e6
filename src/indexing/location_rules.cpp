#include "indexing/location_rules.h"

#include <QFile>
#include <climits>

#include "listing/listing_paths.h"

namespace brindle {

namespace {

// The file name that the refresh makes from a description: its listing file's. (The temporary
// file written first fits any name that fits, platform/atomic_file.h.)
QByteArray longestFileName(const QString& description) {
    return QFile::encodeName(localListingPath(QString(), description));
}

}  // namespace

int longestDescriptionBytes() { return NAME_MAX - int(longestFileName(QString()).size()); }

LocationRefusal checkLocation(const Location& row) {
    if (row.path.size() < location_rules::kMinPathLength) return LocationRefusal::PathTooShort;
    if (row.description.isEmpty()) return LocationRefusal::BadDescription;
    for (const QChar c : location_rules::kForbiddenCharacters)
        if (row.description.contains(c)) return LocationRefusal::BadDescription;
    if (longestFileName(row.description).size() > NAME_MAX)
        return LocationRefusal::DescriptionTooLong;
    return LocationRefusal::None;
}

}  // namespace brindle
