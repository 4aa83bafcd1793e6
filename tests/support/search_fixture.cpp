/*
 * Makes the inputs for searches over listings and measures how much memory a call takes. The two
 * generators mix lines from the real listing writer with markers and loose bytes, one in the
 * default code page and one in UTF-8, and the fixed query lists reuse words planted in them, such
 * as jazz. The randomness comes from the caller's rng, so seeding it alike repeats a listing.
 * ListingFolder puts such bytes on disk, where a search can open them.
 */
#include "support/search_fixture.h"

#include <QFile>
#include <fstream>
#include <string>

#include "listing/listing_format.h"
#include "platform/utf8_text.h"

namespace brindle::test {

namespace {

// A field of /proc/self/status in bytes, or -1.
std::int64_t statusBytes(const std::string& field) {
    // The colon keeps a field from matching a longer name that starts the same way. For "VmRSS:
    // 1234 kB", stoll skips the blanks and stops at the unit, so the result is 1234 * 1024 =
    // 1263616.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

}  // namespace

// The order of the steps matters: the present size is read, the peak is reset, fn runs, and the
// peak is read last. Without the reset, a higher peak from earlier in the process would be counted
// as growth caused by fn.
std::optional<std::int64_t> peakMemoryGrowth(const std::function<void()>& fn) {
    const std::int64_t before = statusBytes("VmRSS");
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;  // the peak becomes what is resident now
    // The stream was flushed above, so the kernel has had the write by now and this state tells
    // whether it was accepted.
    const bool resettable = reset.good();
    fn();
    const std::int64_t peak = statusBytes("VmHWM");
    // fn has run by this point even when nothing can be measured, so a caller can rely on its
    // effects either way.
    if (!resettable || before < 0 || peak < 0) return std::nullopt;
    return peak - before;
}

// Converts byte by byte, so each byte has to be a whole character of the default page. The bytes
// themselves are kept as given, without lower-casing; only the utf8 form is built up here.
SearchQuery codePageQuery(std::string_view bytes) {
    const CodePage& cp = CodePage::defaultPage();
    SearchQuery q{std::string(bytes), {}};
    for (const char c : bytes) {
        // Where char is signed, the byte 0xE9 would compare as -23 instead of 233 without the
        // cast.
        if (static_cast<unsigned char>(c) == cp.unmatchable())
            q.utf8 += static_cast<char>(CodePage::utf8().unmatchable());
        else
            q.utf8 += CodePage::utf8().lowerCaseQuery(cp.toUnicode(std::string_view(&c, 1)));
    }
    return q;
}

// The line end is left off so that the caller can choose one, as randomListing does with LF or CR
// LF.
std::string fileLine(std::string_view name, std::int64_t size, DateTime date) {
    std::string out;
    listing::appendFileLine(out, name, size, date, usLocale(), CodePage::defaultPage());
    out.resize(out.size() - 2);  // without CR LF
    return out;
}

// Of ten kinds, 0 to 3 give a file line, 4 a directory, 5 a subfolder, 6 a volume and 7 to 9 loose
// bytes. The last piece is kept whole, so the text may run past size; a size of 0 gives an empty
// text.
std::string randomListing(std::mt19937& rng, std::size_t size) {
    // Repeats in the alphabet make a character more likely, as with the hyphen and the line ends.
    // The literal is split after \x9A because a hex escape takes in every hex digit that follows,
    // and 01 would become part of it.
    const std::string alphabet =
        "aeyzDIRV<>-:: \r\n\r\n\xC9\xE9\x8A\x9A"
        "01,Volume:Directory:<DIR>---------------jazz JAZZ";
    std::string text;
    while (text.size() < size) {
        const int kind = int(rng() % 10);
        if (kind < 4) {
            // A drawn z gives a name like jazzz42, which contains jazz; a drawn hyphen gives
            // jaz-z42, which only contains jaz and z. Sizes reach 2999999999, beyond a signed
            // 32-bit number.
            text += fileLine(std::string("jaz") + alphabet[rng() % alphabet.size()] + "z" +
                                 std::to_string(rng() % 100),
                             rng() % 3000000000u);
            text += (rng() % 3 == 0) ? "\n" : "\r\n";
        } else if (kind == 4) {
            // Directories with and without the words, and with a second marker.
            const std::string piece(1, alphabet[rng() % alphabet.size()]);
            // The index below is drawn modulo 5, the number of tails, and has to change along with
            // this array.
            const char* tails[] = {"jazz\\", "\\", "blues\\", "x Volume: V9", "Directory: \\again"};
            text += "Directory: \\" + piece + tails[rng() % 5] + (rng() % 4 ? "\r\n" : "\n");
        } else if (kind == 5) {
            text += rng() % 2 ? "<DIR> jazz dir\r\n" : "<DIR>\n";
        } else if (kind == 6) {
            // With only the names V0 to V2, volumes recur within a listing.
            text += "Volume: V" + std::to_string(rng() % 3) + (rng() % 2 ? " jazz\r\n" : "\n");
        } else {
            // Up to 119 bytes with no line end added, so the next piece can continue the same
            // line.
            for (int n = int(rng() % 120); n > 0; --n) text += alphabet[rng() % alphabet.size()];
        }
    }
    return text;
}

// The list is built at the first call and lives until the program ends, so callers may keep the
// reference.
const std::vector<std::string>& randomListingQueries() {
    static const std::vector<std::string> queries = {
        "jazz", "z e", "jazz \xE9", "- :", "\x9A", "dir", "<dir> jazz", "y:", "\\ jazz",
        "blues jazz", "jazz A",
        // More words than are tested one by one: overlapping, repeated and empty ones.
        "jazz jaz azz z zz e: dir <dir> \xE9 \x9A - :  jazz y: v9"};
    return queries;
}

std::string randomUtf8Listing(std::mt19937& rng, std::size_t size) {
    // Pieces, not bytes: each a character or an ill-formed run.
    const std::vector<std::string> pieces = {"a",
                                             "e",
                                             "y",
                                             "z",
                                             "D",
                                             "V",
                                             "<",
                                             ">",
                                             "-",
                                             ":",
                                             " ",
                                             " ",
                                             "\r\n",
                                             "\n",
                                             "\r",
                                             "0",
                                             "1",
                                             ",",
                                             "jazz",
                                             "JAZZ",
                                             "\xC3\xA9",
                                             "\xC3\x89",  // é É
                                             "\xD0\xB4",
                                             "\xD0\x94",
                                             "\xD0\xB6\xD0\xB0\xD0\xB7",
                                             "\xD0\x96\xD0\x90\xD0\x97",  // д Д жаз ЖАЗ
                                             "\xCE\xA3",
                                             "\xCF\x83",
                                             "\xCF\x82",  // Σ σ ς
                                             "\xE6\x97\xA5\xE6\x9C\xAC",
                                             "\xE2\x84\xAA",
                                             "k",
                                             "K",
                                             "\xC4\xB0",
                                             "i",  // 日本 K İ
                                             "e\xCC\x81",
                                             "\xF0\x9F\x8E\xB7",
                                             "\xD8\xB9\xD8\xB1\xD8\xA8",  // é 🎷 عرب
                                             "\x80",
                                             "\xBF",
                                             "\xC3",
                                             "\xE6\x97",
                                             "\xF0\x9F\x8E",
                                             "\xC0\xAF",
                                             "\xED\xA0\x80",
                                             "\xFF",
                                             "\xEF\xBF\xBD",
                                             "Volume:",
                                             "Directory:",
                                             "<DIR>",
                                             "---------------"};
    // rng is captured by reference, so each draw moves the caller's generator on.
    const auto piece = [&] { return pieces[rng() % pieces.size()]; };
    // The mark counts towards size; a size no larger than the mark gives the mark alone.
    std::string text(utf8::kMark);
    while (text.size() < size) {
        const int kind = int(rng() % 10);
        if (kind < 4) {
            // Names of 60 to 75 characters reach column 69 in every way.
            std::string name = "jaz" + piece() + "z";
            // One name in four gets 56 to 71 further draws, the others 0 to 7. A draw holding CR
            // or LF is dropped and not replaced, so these draws cannot split the line but may
            // leave the name shorter.
            for (int n = int(rng() % 4 == 0 ? 56 + rng() % 16 : rng() % 8); n > 0; --n) {
                std::string p = piece();
                if (p.find_first_of("\r\n") == std::string::npos) name += p;
            }
            listing::appendFileLine(text, name, rng() % 3000000000u,
                                    DateTime::fromParts(2004, 3, 14, 21, 26, 53), usLocale(),
                                    CodePage::utf8());
            // The writer has just ended the text with CR LF, so its last two bytes are the line
            // end; about one in three becomes a lone LF.
            if (rng() % 3 == 0) text.replace(text.size() - 2, 2, "\n");
        } else if (kind == 4) {
            // The tail \xC3 is the first byte of a two-byte character, here cut short by the line
            // end.
            const char* tails[] = {"jazz\\", "\\", "\xD0\x96\xD0\x90\xD0\x97\\", "\xC3",
                                   "Directory: \\again"};
            text += "Directory: \\" + piece() + tails[rng() % 5] + (rng() % 4 ? "\r\n" : "\n");
        } else if (kind == 5) {
            text += rng() % 2 ? "<DIR> \xD0\xB6\xD0\xB0\xD0\xB7 dir\r\n" : "<DIR>\n";
        } else if (kind == 6) {
            text += "Volume: \xE6\x97\xA5" + std::to_string(rng() % 3) +
                    (rng() % 2 ? " jazz\r\n" : "\n");
        } else {
            for (int n = int(rng() % 60); n > 0; --n) text += piece();
        }
    }
    return text;
}

const std::vector<std::string>& randomUtf8ListingQueries() {
    static const std::vector<std::string> queries = {
        "jazz", "\xD0\x96\xD0\xB0\xD0\xB7",  // Жаз
        "\xD0\xB4 z", "\xCF\x83", "\xCE\xA3", "\xE6\x97\xA5\xE6\x9C\xAC", "k", "i z", "\xC3\xA9",
        "e\xCC\x81", "\xF0\x9F\x8E\xB7", "\xEF\xBF\xBD", "- :", "<dir> jazz", "y:", "\\ jazz",
        "KIJ", "\xD8\xB1",
        // More words than are tested one by one.
        "jazz jaz azz z zz e: dir <dir> \xC3\xA9 \xD0\xB4 - :  jazz y: \xCF\x83 k"};
    return queries;
}

ListingFolder::ListingFolder() = default;

// Opening for writing empties an existing file of that name, and without the Text flag line ends
// reach the disk unchanged. The result is an empty string when the file cannot be opened. The file
// is closed on return, so the caller can read it at once.
QString ListingFolder::write(const QString& name, const std::string& bytes) const {
    const QString p = path(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes.data(), qint64(bytes.size()));
    return p;
}

// Every line gets its CR LF, the last one too; an empty list makes an empty file.
QString ListingFolder::writeLines(const QString& name,
                                  const std::vector<std::string>& lines) const {
    std::string all;
    for (const std::string& l : lines) all += l + "\r\n";
    return write(name, all);
}

}  // namespace brindle::test
