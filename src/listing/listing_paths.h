#pragma once

#include <QString>

namespace brindle {

// Where the listing file of each source is. localFolder is the local data folder, ending with
// "/".

// A local location's listing: its description + ".txt" inside the local data folder.
QString localListingPath(const QString& localFolder, const QString& description);
// The main listing file: textFile itself when it is a full path, else inside the local data
// folder; empty when textFile is empty.
QString mainListingPath(const QString& localFolder, const QString& textFile);

}  // namespace brindle
