#pragma once

#include <QString>

namespace brindle {

// The archive in which a serving peer offers a local location's listing: LocalFolder +
// description + ".zip".
QString listArchivePath(const QString& localFolder, const QString& description);

// Packs the listing file into a zip archive holding it alone, under its own file name, and puts
// that archive in place of archivePath in one step (written beside it as archivePath + ".tmp"
// first), so that a peer reading the old archive meanwhile still gets a whole one. Returns the
// reason when it fails; the old archive is then left as it was.
QString packListing(const QString& listingPath, const QString& archivePath);

}  // namespace brindle
