#pragma once

// The file of a search index, as written and read. Little-endian fixed-size records after one
// header, so that a search reads only the parts it needs (the file is mapped). Every count and
// offset that the header gives is checked against the file's size before anything is read;
// every page of 1 KiB after the header has a checksum, checked the first time a search reads
// from it, and posting lists are decoded with bounds checks: a file cut short, spoilt or
// written by another version is refused, never trusted.
//
//   header            IndexHeader
//   segments          Segment[segments]: a run of file lines that share one volume and folder
//   line offsets      u32[fileLines]: where each file line starts, from its segment's base
//   volumes           TextRef[volumes]: the volume texts, into the text pool
//   text pool         the volume and folder texts, as written in the listing
//   name keys         KeyEntry[]: by trigram, the posting list of the file lines whose name
//                     field holds it
//   name postings     the lists: line numbers ascending, as varint deltas
//   folder keys       KeyEntry[]: likewise, of segments whose folder text holds the trigram
//   folder postings
//   page sums         u64 a page of kPageSize bytes from the first section to here

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/file_stamp.h"

namespace brindle {

class CodePage;

namespace search_index {

inline constexpr char kMagic[8] = {'B', 'r', 'n', 'd', 'I', 'd', 'x', '\0'};
// Raised whenever the layout or the text a line contributes changes (4: accents folded; 5: the
// checksum is four CRC32C lanes).
inline constexpr std::uint32_t kFormatVersion = 5;

// How the matcher reads a listing's text, and so how its index lower-cases it.
enum class TextKind : std::uint32_t {
    CodePage = 1,  // 8-bit, lowered through the code page's table
    Utf8 = 2,      // begins with the UTF-8 byte order mark
};

// The kind of a listing from its first bytes; nullopt-free: a listing that the index cannot
// serve is refused by indexable().
TextKind textKindOf(std::string_view firstBytes);
// The kind of the listing open at fd, from its first bytes; nullopt when they cannot be read.
std::optional<TextKind> textKindOfFile(int fd);
bool indexable(TextKind kind);

// Lower-cases text as the matcher compares it with accents ignored, for a listing of that kind
// (appended to out). One index serves the search that ignores accents and the one that does
// not: a word found in the lower-cased text is found, folded, in the folded text, so the
// folded query words narrow to a few more lines than the exact ones need, never fewer.
void lowerMatchText(TextKind kind, const CodePage& codePage, std::string_view text,
                    std::string& out);

enum Section : std::size_t {
    kSegments,
    kLineOffsets,
    kVolumes,
    kTexts,
    kNameKeys,
    kNamePostings,
    kFolderKeys,
    kFolderPostings,
    kPageSums,
    kSectionCount
};

struct SectionRef {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

struct IndexHeader {
    char magic[8] = {};
    std::uint32_t version = 0;
    std::uint32_t kind = 0;
    std::uint32_t byteOrder = 0;  // kByteOrder as written
    std::uint32_t reserved = 0;
    FileStamp listing;  // the listing it was built from: used only while it is the same
    std::uint64_t fileLines = 0;
    std::uint64_t segments = 0;
    std::uint64_t volumes = 0;
    std::uint64_t fileSize = 0;  // of the index file
    SectionRef sections[kSectionCount];
    std::uint64_t pageSumsChecksum = 0;
    std::uint64_t checksum = 0;  // of the header with this field 0
};
inline constexpr std::uint32_t kByteOrder = 0x01020304;
static_assert(sizeof(FileStamp) == 32,
              "the header holds the listing's stamp as four 64-bit fields");

struct Segment {
    std::uint64_t base = 0;       // offset in the listing that the line offsets count from
    std::uint32_t firstLine = 0;  // its first file line, counted over the listing from 0
    std::uint32_t volume = 0;     // into the volumes
    std::uint32_t folderAt = 0;   // the folder text in the pool
    std::uint32_t folderSize = 0;
};

struct TextRef {
    std::uint32_t at = 0;
    std::uint32_t size = 0;
};

struct KeyEntry {
    std::uint32_t trigram = 0;  // three lowered bytes, the first in the high byte
    std::uint32_t count = 0;    // entries of the list
    std::uint64_t at = 0;       // into the postings section
    std::uint32_t bytes = 0;
    std::uint32_t reserved = 0;
};

inline constexpr std::uint64_t kPageSize = 1024;
// Where the pages that the page sums cover begin: the first section.
inline constexpr std::uint64_t kPagesStart = (sizeof(IndexHeader) + 7) & ~std::uint64_t(7);

inline std::uint32_t trigramAt(const unsigned char* p) {
    return std::uint32_t(p[0]) << 16 | std::uint32_t(p[1]) << 8 | p[2];
}
// A trigram that holds a space is never looked up: query words hold none.
inline bool holdsSpace(std::uint32_t trigram) {
    return (trigram >> 16) == ' ' || ((trigram >> 8) & 0xff) == ' ' || (trigram & 0xff) == ' ';
}

// A checksum fast enough to check pages as they are first read: four CRC32C lanes, through the
// processor's crc32 instruction where it has one.
std::uint64_t checksumOf(const void* bytes, std::size_t n, std::uint64_t seed = 0);
// The same sum without the instruction, for tests that both ways agree.
std::uint64_t checksumOfPortably(const void* bytes, std::size_t n, std::uint64_t seed = 0);

void appendVarint(std::string& out, std::uint32_t value);
// Reads one varint at p, not past end; false when it runs past end or past 32 bits.
bool readVarint(const unsigned char*& p, const unsigned char* end, std::uint32_t& value);

}  // namespace search_index
}  // namespace brindle
