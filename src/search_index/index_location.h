#pragma once

#include <QString>

namespace brindle::search_index {

// The folder of the search indexes: $XDG_CACHE_HOME/Brindle/index/ (not made here).
QString defaultIndexFolder();

// The index file of a listing in folder: named by a hash of the listing's absolute path, so
// that listings of one name in different folders keep apart.
QString indexPathFor(const QString& folder, const QString& listingPath);

}  // namespace brindle::search_index
