#pragma once

// The listing file: a plain-text catalogue of the folders and files of one disk or folder tree,
// in one of two encodings, told apart by the file's first bytes:
//   - a file that begins with the UTF-8 byte order mark (EF BB BF) is UTF-8 from the byte after
//     it: a column is a character (a code point), an ill-formed sequence reads as one U+FFFD
//     for each maximal subpart (platform/utf8_text.h) and so is one column too, never joins a
//     line end or a space to itself, and matches no query character but U+FFFD; lower case is
//     Unicode's simple lower-case mapping, of the query and the listing alike;
//   - any other file is 8-bit text in the code page, one byte a character, lower-cased by the
//     page's table, exactly as catalogues of other tools and earlier versions are written.
// The markers, spaces, digits and line ends are ASCII in both. Columns below count from 1.
//
// Lines end at CR LF, at a lone CR or at a lone LF (listings written on POSIX systems). The
// writer ends every line with CR LF. The reader classifies a line by the first test that holds:
//
//   1. empty line        length 0                              ignored
//   2. volume line       contains "Volume:" (exact case)       volume := line without every
//                                                              "Volume:", spaces trimmed
//   3. directory line    contains "Directory:"                 directory := likewise
//   4. subfolder line    contains "<DIR>"                      ignored
//   5. separator line    contains 15 hyphens                   ignored
//   6. file line         anything else                         one file
//
// A line of spaces is a file line. Volume and directory start empty in every file.
//
// Only the first kKeptLineLength (65,536) bytes of a line are kept: the line is classified and
// read as that prefix, and the rest of a longer line is skipped to its end unread, a marker in
// it too. Everything the reader takes from a line lies well inside the prefix (the name part,
// the size and date columns, a folder path as long as any file system allows), and no line,
// however long, makes the reader hold more than that.
//
// File line as written:
//   1-65    the name, left-aligned, padded with spaces, cut after 65 characters
//   66-81   the size in bytes, grouped ("###,###,###,##0"), right-aligned in 16 characters;
//           "n/a" for a file whose name the encoding cannot represent (in UTF-8: a name that
//           is not valid UTF-8)
//   82-88   " bytes "
//   89-     the general date of the last modification; the date alone at midnight, the time
//           alone (12:00:00 AM) for the zero date
//
// File line as read:
//   - name part: a line of 69 characters or fewer is its own name part, unchanged. A longer one
//     has columns 1-69 with trailing spaces removed, except that when the run of digits and
//     group separators that ends at column 81 begins at or before column 69 (sizes of
//     1,000,000,000 bytes and more), the name part ends before that run, so that it holds the
//     file's name and nothing of its size.
//   - size and date are read when the line reaches the date column (longer than 88 characters):
//     the size is the run of digits and separators ending at column 81 when it begins at or
//     before column 69, else columns 69-81, read as a 64-bit number in the locale (spaces and
//     separators allowed; anything else reads as 0); the date is column 89 to the end, read as a
//     general date (anything else reads as the zero date). Shorter lines have size 0 and the
//     zero date. (Midnight dates written alone give lines of 96 to 98 characters, so a threshold
//     past the date column would lose them.)
//
// Block written for each folder:
//   an empty line; "Volume:    " + volume; "Directory: " + the folder path without a drive,
//   ending with the separator; an empty line; "<DIR> " + name for each subfolder; an empty line
//   when there was a subfolder; one file line per file; then the blocks of the subfolders.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/date_time.h"

namespace brindle {

class CodePage;
class Locale;

namespace listing {

// The encoding of a listing file that begins with start (its first bytes, three are enough):
// CodePage::utf8() after the mark, else codePage. The mark is no part of the first line.
const CodePage& pageOf(std::string_view start, const CodePage& codePage);
// What a file in that encoding begins with: the mark for UTF-8, nothing in the code page.
void appendFileStart(std::string& out, const CodePage& page);

inline constexpr std::string_view kVolumeMarker = "Volume:";
inline constexpr std::string_view kDirectoryMarker = "Directory:";
inline constexpr std::string_view kSubfolderMarker = "<DIR>";
inline constexpr std::string_view kSeparatorMarker = "---------------";

inline constexpr std::size_t kNameWidth = 65;
inline constexpr std::size_t kNamePartEnd = 69;  // columns 1-69
inline constexpr std::size_t kSizeEnd = 81;      // the size field ends at column 81
inline constexpr std::size_t kDateColumn = 89;   // the date starts at column 89
inline constexpr std::size_t kKeptLineLength = std::size_t(1) << 16;

// The part of a line that is read.
inline std::string_view keptPart(std::string_view line) {
    return line.size() > kKeptLineLength ? line.substr(0, kKeptLineLength) : line;
}

enum class LineKind { Empty, Volume, Directory, Subfolder, Separator, File };

LineKind classifyLine(std::string_view line);

// The text of a volume or directory line: every marker removed, then spaces trimmed.
std::string markerValue(std::string_view line, std::string_view marker);
void markerValue(std::string_view line, std::string_view marker, std::string& out);  // reuses out
// The same in page's encoding.
void markerValue(std::string_view line, std::string_view marker, std::string& out,
                 const CodePage& page);

struct FileLineParts {
    std::string_view
        field;  // the name part before its trim: all that matching needs (words hold no spaces)
    std::string_view name;
    bool hasSizeAndDate = false;
    std::string_view sizeText;  // empty unless hasSizeAndDate
    std::string_view dateText;
    bool nonAscii = false;  // UTF-8 only: field holds a byte outside ASCII
};
// In the code page.
FileLineParts splitFileLine(std::string_view line, char groupSeparator);
// In either encoding; columns count characters.
FileLineParts splitFileLine(std::string_view line, char groupSeparator, const CodePage& page);

// The locale's group separator as a code-page byte (',' when it has no one-byte form).
char groupSeparatorByte(const Locale& locale, const CodePage& codePage);

// Texts in the code page.
std::int64_t readSize(std::string_view sizeText, const Locale& locale);
DateTime readDate(std::string_view dateText, const Locale& locale);
// Texts in page's encoding.
std::int64_t readSize(std::string_view sizeText, const Locale& locale, const CodePage& page);
DateTime readDate(std::string_view dateText, const Locale& locale, const CodePage& page);

// Writer. Texts are bytes of codePage's encoding (UTF-8 for CodePage::utf8(), whose columns are
// characters); every line ends with CR LF. A file begins with appendFileStart.
void appendFolderHeader(std::string& out, std::string_view volume, std::string_view directory);
void appendSubfolderLine(std::string& out, std::string_view name);
void appendSubfolderSeparator(std::string& out);  // the empty line after the subfolder lines
void appendFileLine(std::string& out, std::string_view name, std::int64_t size, DateTime date,
                    const Locale& locale, const CodePage& codePage);
// The same line in two steps, for writers that list many files of one date: the date part
// (code-page bytes) made once, then each line with it.
void appendFileDate(std::string& out, DateTime date, const Locale& locale,
                    const CodePage& codePage);
void appendFileLine(std::string& out, std::string_view name, std::int64_t size,
                    std::string_view dateText, const Locale& locale, const CodePage& codePage);
void appendUnrepresentableFileLine(std::string& out, std::string_view name, const Locale& locale,
                                   const CodePage& codePage);

}  // namespace listing
}  // namespace brindle
