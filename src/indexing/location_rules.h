#pragma once

#include <QLatin1StringView>
#include <QString>

#include "indexing/location.h"

namespace brindle {

// What a row must hold before the location editor puts it into a table: a path of at least
// three characters, and a description that can name the location's listing file.
namespace location_rules {
inline constexpr int kMinPathLength = 3;
// A description names its listing file (description + ".txt" in the data folder) and the
// location list file keeps it between double quotes, so it cannot hold a folder separator, a
// quote, or the characters that other systems refuse in a file name.
inline constexpr QLatin1StringView kForbiddenCharacters{"/?\\:|*\""};
}  // namespace location_rules

enum class LocationRefusal {
    None,
    PathTooShort,        // fewer than kMinPathLength characters
    BadDescription,      // empty, or with one of kForbiddenCharacters
    DescriptionTooLong,  // its listing file's name (or that file's temporary name) is longer
                         // than the file system holds: the refresh could never write it
};

// The path is checked first, then the description, as the user reads the message for the
// first fault only. The description is checked as given: the editor trims it first.
LocationRefusal checkLocation(const Location& row);

// The most bytes that a description may take in the file system's encoding (UTF-8): what
// remains of a file name's 255 once the listing file's endings are added.
int longestDescriptionBytes();

// Whether a table of rows rows can take one more (at most LocationTable::kMaxRows).
inline bool tableHasRoom(int rows) { return rows < LocationTable::kMaxRows; }

}  // namespace brindle
