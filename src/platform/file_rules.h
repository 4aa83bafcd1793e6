#pragma once

#include <QString>

namespace brindle {

// The file existence test used before reading a listing or a location list file: a path exists
// when it names an ordinary file that is neither hidden (its name begins with ".") nor a system
// file (anything that is not a regular file, and "pagefile.sys"). Folders count as missing. A
// symbolic link to a regular file counts as that file.
bool isOrdinaryFile(const QString& path);

// A data folder is usable when it is an existing folder that the user can write to.
bool isUsableDataFolder(const QString& folder);

}  // namespace brindle
