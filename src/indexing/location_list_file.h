#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <optional>

#include "indexing/location.h"
#include "platform/atomic_file.h"
#include "platform/numbered_error.h"

namespace brindle {

// The location list files (Locations.txt, OfflineLocations.txt, <base>_Locations.txt): one line
// per row, CR LF after every line, no header:
//     "description","path"CR LF
// written in UTF-8 after its byte order mark (EF BB BF), so that a description and a path may
// hold any character; read in UTF-8 after the mark, in the default code page without it (the
// files of earlier versions).
// Fields are written between the quotes with no escaping. The reader pairs fields regardless of
// line breaks (a record is the next two fields):
//   - fields end at a comma or a line end (CR, CR LF or LF); spaces before a field are skipped;
//   - a field beginning with '"' runs to the next '"'; the rest up to the comma or line end is
//     ignored;
//   - any other field runs to the comma or line end, trailing spaces removed;
//   - the end of the file before a record's second field is an error;
//   - more than LocationTable::kMaxRows records is an error; the first kMaxRows are kept.
// An empty table is an empty (0-byte) file.
//
// A double quote or a line break cannot be written inside a field so that it reads back: the
// writer puts "'" in place of each '"' and a space in place of each CR or LF, and counts the
// fields it changed (also those with a lone surrogate, which UTF-8 cannot hold, stored as "?"),
// so that the caller can tell the user. The location editor may refuse such text earlier.

struct LocationReadResult {
    bool ok = true;
    std::optional<NumberedError> error;  // set when !ok
    QString description;                 // the error's description, for messages
    bool fileExisted = false;            // an ordinary file was at the path
    bool complete = true;                // every record of the file is in the table
    int rowsRead = 0;                    // rows appended to the table
};

struct LocationWriteResult {
    bool ok = true;
    QString errorText;      // why the file could not be written, when !ok
    int fieldsChanged = 0;  // fields stored with characters replaced
};

// Appends the file's rows to table. A path that names no ordinary file leaves the table
// unchanged and is not an error (fileExisted false).
LocationReadResult readLocationListFile(const QString& path, LocationTable& table);
// The same from the file's bytes.
LocationReadResult parseLocationList(QByteArrayView bytes, LocationTable& table);

// Replaces the file's whole content atomically with rows 1 to count of table (through
// platform/atomic_file.h). The old file is kept when writing fails.
LocationWriteResult writeLocationListFile(const QString& path, const LocationTable& table,
                                          WriteCalls& calls = WriteCalls::system());
// The file's bytes; fieldsChanged (when given) counts the fields that had to be changed.
QByteArray formatLocationList(const LocationTable& table, int* fieldsChanged = nullptr);

}  // namespace brindle
