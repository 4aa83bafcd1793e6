#include "listing/listing_format.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/simd.h"
#include "platform/utf8_text.h"

namespace brindle::listing {

namespace {

bool contains(std::string_view line, std::string_view marker) {
    return line.find(marker) != std::string_view::npos;
}

bool isSizeChar(char c, char group) { return (c >= '0' && c <= '9') || c == group; }

// Where columns 69 to 81 lie in a line, as byte offsets: column 69 begins at col69 and ends at
// nameEnd, column 81 ends at sizeEnd. One byte a column in the code page.
struct SizeColumns {
    std::size_t col69 = kNamePartEnd - 1, nameEnd = kNamePartEnd, sizeEnd = kSizeEnd;
};

// Start of the run of digits and separators that ends at column 81, when that run begins at or
// before column 69; npos otherwise. Only meaningful for lines that reach column 81.
std::size_t longSizeStart(std::string_view line, char group, const SizeColumns& c = {}) {
    // Such a run holds column 69, which for most sizes is a space: that settles it at once.
    if (line.size() < c.sizeEnd || !isSizeChar(line[c.col69], group)) return std::string_view::npos;
    for (std::size_t i = c.nameEnd; i < c.sizeEnd; ++i)
        if (!isSizeChar(line[i], group)) return std::string_view::npos;
    std::size_t i = c.col69;
    while (i > 0 && isSizeChar(line[i - 1], group)) --i;
    return i;
}

// Columns are characters: bytes in the code page, code points in UTF-8.
std::size_t columns(std::string_view text, const CodePage& page) {
    return page.isUtf8() ? utf8::length(text) : text.size();
}

std::string_view firstColumns(std::string_view text, std::size_t n, const CodePage& page) {
    return text.substr(0, page.isUtf8() ? utf8::offsetOf(text, n) : n);
}

void appendPadded(std::string& out, std::string_view text, std::size_t width, bool right,
                  const CodePage& page) {
    const std::size_t length = columns(text, page);
    std::size_t pad = length < width ? width - length : 0;
    if (right) out.append(pad, ' ');
    out.append(text);
    if (!right) out.append(pad, ' ');
}

// Locale texts are UTF-8; the listing holds code-page bytes.
void appendInCodePage(std::string& out, const std::string& utf8, const CodePage& codePage) {
    bool ascii = true;
    for (unsigned char c : utf8) ascii &= c < 0x80;
    if (ascii || codePage.isUtf8()) {
        out.append(utf8);
    } else {
        QByteArray bytes =
            codePage.fromUnicode(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())));
        out.append(bytes.constData(), std::size_t(bytes.size()));
    }
}

}  // namespace

const CodePage& pageOf(std::string_view start, const CodePage& codePage) {
    return utf8::beginsWithMark(start) ? CodePage::utf8() : codePage;
}

void appendFileStart(std::string& out, const CodePage& page) {
    if (page.isUtf8()) out.append(utf8::kMark);
}

char groupSeparatorByte(const Locale& locale, const CodePage& codePage) {
    QByteArray b = codePage.fromUnicode(QString(QChar(locale.groupSeparator())));
    return b.size() == 1 ? b.front() : ',';
}

LineKind classifyLine(std::string_view line) {
    if (line.empty()) return LineKind::Empty;
    if (line.find(':') == std::string_view::npos) {  // neither of the first two markers
        if (contains(line, kSubfolderMarker)) return LineKind::Subfolder;
        if (contains(line, kSeparatorMarker)) return LineKind::Separator;
        return LineKind::File;
    }
    if (contains(line, kVolumeMarker)) return LineKind::Volume;
    if (contains(line, kDirectoryMarker)) return LineKind::Directory;
    if (contains(line, kSubfolderMarker)) return LineKind::Subfolder;
    if (contains(line, kSeparatorMarker)) return LineKind::Separator;
    return LineKind::File;
}

void markerValue(std::string_view line, std::string_view marker, std::string& out) {
    out.clear();
    std::size_t pos = 0;
    for (std::size_t hit; (hit = line.find(marker, pos)) != std::string_view::npos;
         pos = hit + marker.size())
        out.append(line.substr(pos, hit - pos));
    out.append(line.substr(pos));
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) {
        out.clear();
        return;
    }
    out.erase(out.find_last_not_of(' ') + 1);
    out.erase(0, first);
}

void markerValue(std::string_view line, std::string_view marker, std::string& out,
                 const CodePage& page) {
    if (!page.isUtf8() || !utf8::hasNonAscii(line)) {
        markerValue(line, marker, out);
        return;
    }
    // The text on either side of a marker must not join into one character: the text before
    // each marker has its ill-formed sequences written as U+FFFD, as they read.
    std::string joined;
    std::size_t pos = 0;
    for (std::size_t hit; (hit = line.find(marker, pos)) != std::string_view::npos;
         pos = hit + marker.size()) {
        const std::string_view piece = line.substr(pos, hit - pos);
        for (const char* p = piece.data(); p != piece.data() + piece.size();) {
            const utf8::Decoded d = utf8::decode(p, piece.data() + piece.size());
            if (d.valid)
                joined.append(p, d.size);
            else
                utf8::append(joined, utf8::kReplacement);
            p += d.size;
        }
    }
    joined.append(line.substr(pos));
    const std::size_t first = joined.find_first_not_of(' ');
    if (first == std::string::npos) {
        out.clear();
        return;
    }
    out.assign(joined, first, joined.find_last_not_of(' ') + 1 - first);
}

std::string markerValue(std::string_view line, std::string_view marker) {
    std::string out;
    markerValue(line, marker, out);
    return out;
}

namespace {

std::size_t trimmedLength(std::string_view line, std::size_t end) {
    if (line.size() <= kNamePartEnd) return end;
#ifdef BRINDLE_SIMD_X86
    // The name field is padded with spaces: its last 64 bytes in one mask, without a branch
    // on the name's length (which no processor can guess from one line to the next).
    if (end >= 64) {
        const char* p = line.data() + end - 64;
        const __m128i space = _mm_set1_epi8(' ');
        std::uint64_t other = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            other |= std::uint64_t(std::uint16_t(~_mm_movemask_epi8(_mm_cmpeq_epi8(c, space))))
                     << (16 * k);
        }
        if (other != 0) return end - std::size_t(std::countl_zero(other));
        end -= 64;
    }
#endif
    while (end >= 8 && std::memcmp(line.data() + end - 8, "        ", 8) == 0) end -= 8;
    while (end > 0 && line[end - 1] == ' ') --end;
    return end;
}

}  // namespace

FileLineParts splitFileLine(std::string_view line, char groupSeparator) {
    FileLineParts parts;
    if (line.size() <= kNamePartEnd) {
        parts.field = parts.name = line;
        return parts;
    }
    // One look for a long size serves the name and the size.
    const std::size_t longStart = longSizeStart(line, groupSeparator);
    const std::size_t fieldEnd = longStart == std::string_view::npos ? kNamePartEnd : longStart;
    parts.field = line.substr(0, fieldEnd);
    parts.name = line.substr(0, trimmedLength(line, fieldEnd));
    if (line.size() >= kDateColumn) {
        parts.hasSizeAndDate = true;
        const std::size_t sizeStart =
            longStart == std::string_view::npos ? kNamePartEnd - 1 : longStart;
        parts.sizeText = line.substr(sizeStart, kSizeEnd - sizeStart);
        parts.dateText = line.substr(kDateColumn - 1);
    }
    return parts;
}

FileLineParts splitFileLine(std::string_view line, char groupSeparator, const CodePage& page) {
    if (!page.isUtf8()) return splitFileLine(line, groupSeparator);
    if (line.size() <= kNamePartEnd) {  // 69 characters or fewer
        FileLineParts parts = splitFileLine(line, groupSeparator);
        parts.nonAscii = utf8::hasNonAscii(line);
        return parts;
    }
    // Up to the date column the line is mostly ASCII, where columns are bytes.
    if (!utf8::hasNonAscii(line.substr(0, std::min(line.size(), kDateColumn - 1))))
        return splitFileLine(line, groupSeparator);
    // The byte offsets of columns 69, 70, 82 and 89, and whether the line reaches them.
    std::size_t at[4] = {0, 0, 0, 0};
    constexpr std::size_t kColumns[4] = {kNamePartEnd - 1, kNamePartEnd, kSizeEnd, kDateColumn - 1};
    std::size_t chars = 0, p = 0;
    int next = 0;
    const char* const data = line.data();
    const char* const end = data + line.size();
    while (p < line.size() && next < 4) {
        if (chars == kColumns[next]) at[next++] = p;
        if (next == 4) break;
        const unsigned char c = static_cast<unsigned char>(data[p]);
        p += c < 0x80 ? 1 : utf8::decode(data + p, end).size;
        ++chars;
    }
    while (next < 4 && chars == kColumns[next]) at[next++] = p;  // the line ends there
    FileLineParts parts;
    parts.nonAscii = true;
    if (next < 2 || at[1] == line.size()) {  // 69 characters or fewer
        parts.field = parts.name = line;
        return parts;
    }
    const SizeColumns cols{at[0], at[1], next >= 3 ? at[2] : line.size() + 1};
    const std::size_t longStart =
        next >= 3 ? longSizeStart(line, groupSeparator, cols) : std::string_view::npos;
    const std::size_t fieldEnd = longStart == std::string_view::npos ? cols.nameEnd : longStart;
    parts.field = line.substr(0, fieldEnd);
    parts.name = line.substr(0, trimmedLength(line, fieldEnd));
    parts.nonAscii = utf8::hasNonAscii(parts.field);
    if (next == 4 && at[3] < line.size()) {
        parts.hasSizeAndDate = true;
        const std::size_t sizeStart = longStart == std::string_view::npos ? cols.col69 : longStart;
        parts.sizeText = line.substr(sizeStart, cols.sizeEnd - sizeStart);
        parts.dateText = line.substr(at[3]);
    }
    return parts;
}

namespace {

// A UTF-8 text that is not ASCII, in the code page that the locale's readers take.
std::string inReaderPage(std::string_view text) {
    const QByteArray bytes = CodePage::defaultPage().fromUnicode(CodePage::utf8().toUnicode(text));
    return bytes.toStdString();
}

}  // namespace

std::int64_t readSize(std::string_view sizeText, const Locale& locale, const CodePage& page) {
    if (page.isUtf8() && utf8::hasNonAscii(sizeText))
        return readSize(inReaderPage(sizeText), locale);
    return readSize(sizeText, locale);
}

DateTime readDate(std::string_view dateText, const Locale& locale, const CodePage& page) {
    if (page.isUtf8() && utf8::hasNonAscii(dateText))
        return readDate(inReaderPage(dateText), locale);
    return readDate(dateText, locale);
}

std::int64_t readSize(std::string_view sizeText, const Locale& locale) {
    // The writer's form, spaces and then digits in groups, read in one tight loop; anything
    // else (and a number too long to be sure of) goes to the locale's reader.
    const char group = locale.groupByte();
    const auto digit = [](char c) { return static_cast<unsigned char>(c - '0') < 10; };
    if (!locale.groupIsSpace() && group != '\0' && !digit(group) && group != '-') {
        const char* p = sizeText.data();
        const char* const end = p + sizeText.size();
        // The field is mostly spaces: skip them eight at a time (the first byte is the low one).
        if constexpr (std::endian::native == std::endian::little) {
            for (std::uint64_t eight; end - p >= 8; p += 8) {
                std::memcpy(&eight, p, 8);
                if (const std::uint64_t other = eight ^ 0x2020202020202020u; other != 0) {
                    p += std::countr_zero(other) / 8;
                    break;
                }
            }
        }
        while (p != end && *p == ' ') ++p;
        if (p != end && digit(*p)) {
            std::uint64_t value = 0;
            int digits = 0;
            for (; p != end; ++p) {
                if (digit(*p)) {
                    value = value * 10 + std::uint64_t(*p - '0');
                    ++digits;
                } else if (*p != group || p + 1 == end || !digit(p[1])) {
                    break;
                }
            }
            if (p == end && digits <= 18) return std::int64_t(value);
        }
    }
    return locale.parseNumber(sizeText).value_or(0);
}

DateTime readDate(std::string_view dateText, const Locale& locale) {
    return locale.parseGeneralDate(dateText).value_or(DateTime::zero());
}

void appendFolderHeader(std::string& out, std::string_view volume, std::string_view directory) {
    out.append("\r\nVolume:    ")
        .append(volume)
        .append("\r\nDirectory: ")
        .append(directory)
        .append("\r\n\r\n");
}

void appendSubfolderLine(std::string& out, std::string_view name) {
    out.append("<DIR> ").append(name).append("\r\n");
}

void appendSubfolderSeparator(std::string& out) { out.append("\r\n"); }

void appendFileDate(std::string& out, DateTime date, const Locale& locale,
                    const CodePage& codePage) {
    std::string text;
    locale.appendGeneralDate(text, date);
    appendInCodePage(out, text, codePage);
}

void appendFileLine(std::string& out, std::string_view name, std::int64_t size,
                    std::string_view dateText, const Locale& locale, const CodePage& codePage) {
    appendPadded(out, firstColumns(name, kNameWidth, codePage), kNameWidth, false, codePage);
    std::string text;
    locale.appendGrouped(text, size);
    std::string sizeBytes;
    appendInCodePage(sizeBytes, text, codePage);
    appendPadded(out, sizeBytes, kSizeEnd - kNameWidth, true, codePage);
    out.append(" bytes ").append(dateText).append("\r\n");
}

void appendFileLine(std::string& out, std::string_view name, std::int64_t size, DateTime date,
                    const Locale& locale, const CodePage& codePage) {
    std::string dateText;
    appendFileDate(dateText, date, locale, codePage);
    appendFileLine(out, name, size, dateText, locale, codePage);
}

void appendUnrepresentableFileLine(std::string& out, std::string_view name, const Locale& locale,
                                   const CodePage& codePage) {
    appendPadded(out, firstColumns(name, kNameWidth, codePage), kNameWidth, false, codePage);
    appendPadded(out, "n/a", kSizeEnd - kNameWidth, true, codePage);
    out.append(" bytes ");
    std::string text;
    locale.appendGeneralDate(text, DateTime::zero());
    appendInCodePage(out, text, codePage);
    out.append("\r\n");
}

}  // namespace brindle::listing
