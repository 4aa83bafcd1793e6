#pragma once

#include <QByteArray>
#include <QString>

#include "platform/file_system.h"

namespace brindle {

// The file existence test used before reading a listing or a location list file: a path exists
// when it names an ordinary file that is neither hidden (its name begins with ".") nor a system
// file (anything that is not a regular file, and "pagefile.sys"). Folders count as missing. A
// symbolic link to a regular file counts as that file.
bool isOrdinaryFile(const QString& path);
// Whether a file of that name (no folder) can be an ordinary file by the rule above: it is not
// hidden and not "pagefile.sys".
bool isOrdinaryFileName(QStringView name);

// Reads the whole content of the ordinary file at path (a symbolic link to one counts as that
// file) into bytes. Anything else is refused without waiting on it: a FIFO or a device with
// FsError::kNotOrdinaryFile, a folder with EISDIR. Every file that start-up reads is read here,
// so that a FIFO put in place of a settings file cannot hold a program up.
FsError readOrdinaryFile(const QString& path, QByteArray& bytes);

// A data folder is usable when it is an existing folder that the user can write to.
bool isUsableDataFolder(const QString& folder);

}  // namespace brindle
