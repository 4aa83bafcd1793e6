#pragma once

#include <QString>
#include <QStringView>
#include <optional>

#include "indexing/location.h"
#include "platform/file_system.h"

namespace brindle {

class Dialogs;

namespace hit_action_text {
inline constexpr QStringView kBadFileName = u"Bad file name Launching: ";
inline constexpr QStringView kBadFileNameHint =
    u"\r\nThe file may have been renamed, deleted or moved. Try rescanning the file lists.";
inline constexpr QStringView kLaunchError = u"Launch Error: ";
}  // namespace hit_action_text

// The columns of a hit row that the actions read, as the hit list shows them.
struct HitRow {
    QString volume;
    QString folder;
    QString name;
    // From a UTF-8 listing, whose names are the files' own: the name is looked up as it is (the
    // first 65 characters of a longer one), not as a pattern.
    bool exactName = false;
};

// A hit found on disk: the rebuilt folder and the file's actual name. An empty name means that
// nothing was found and the caller does nothing further.
struct LocatedFile {
    // Why nothing was found: no row selected; the Volume column names no local location (a hit
    // of the main listing file or of an offline list); no file on disk matches (renamed, moved
    // or deleted since the listing was made); a failure that the lookup has shown already.
    enum class Miss { None, NoRow, NotLocal, Gone, Reported };

    QString folder;
    QString name;
    Miss miss = Miss::None;
    QString lookedFor;  // Gone: the rebuilt folder and the cleaned Name column

    bool found() const { return !name.isEmpty(); }
    QString path() const { return folder + name; }
};

// The folder of a hit from a local location: the location's path followed by the Folder column
// with as many characters dropped as the path has beyond its drive prefix (none on this
// platform). The indexer records each directory as its full path, so the dropped part is the
// location's own path, with or without its trailing separator. A path longer than the column
// gives the path alone.
QString rebuildHitFolder(const QString& locationPath, const QString& folderColumn);

// The Name column with every "..\" and "../" removed.
QString cleanHitName(const QString& nameColumn);

// Whether name matches pattern, in which "*" stands for any run of characters and "?" for any
// one character; everything else is compared exactly. Characters are code points.
bool matchesFilePattern(QStringView pattern, QStringView name);

// Turns the selected hit row back into the file on disk. Only the first location whose
// description equals the Volume column is looked at. A name from an 8-bit listing is a pattern
// (the Name column and "*": a "?" of the listing stands for a character the code page lacked);
// one from a UTF-8 listing is the file's name, or its first 65 characters. Nothing is shown for no
// row, no matching location or no matching file; a path the file system rejects and any other
// failure are shown through dialogs, and an empty name is returned. Hidden files (a name
// beginning with "."), folders and anything that is not a regular file never match; a link to a
// regular file counts as that file. Of several matches the first in the file system's own order
// is taken.
LocatedFile LocateHitFile(const std::optional<HitRow>& row, const LocationTable& locations,
                          Dialogs& dialogs, FileSystem& fs = FileSystem::posix());

}  // namespace brindle
