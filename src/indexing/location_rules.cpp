#include "indexing/location_rules.h"

#include <QFile>
#include <climits>

#include "listing/listing_paths.h"
#include "platform/atomic_file.h"

namespace brindle {

namespace {

// The longest file name that the refresh makes from a description: the listing file's
// temporary name, which is written first and then renamed into place.
QByteArray longestFileName(const QString& description) {
    return QFile::encodeName(AtomicFile::temporaryPath(localListingPath(QString(), description)));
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
