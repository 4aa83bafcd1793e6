#include "support/search_fixture.h"

#include <QFile>
#include <fstream>
#include <string>

#include "listing/listing_format.h"

namespace brindle::test {

namespace {

// A field of /proc/self/status in bytes, or -1.
std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(field + ":", 0) == 0)
            return std::stoll(line.substr(field.size() + 1)) * 1024;
    return -1;
}

}  // namespace

std::optional<std::int64_t> peakMemoryGrowth(const std::function<void()>& fn) {
    const std::int64_t before = statusBytes("VmRSS");
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5" << std::flush;  // the peak becomes what is resident now
    const bool resettable = reset.good();
    fn();
    const std::int64_t peak = statusBytes("VmHWM");
    if (!resettable || before < 0 || peak < 0) return std::nullopt;
    return peak - before;
}

std::string fileLine(std::string_view name, std::int64_t size, DateTime date) {
    std::string out;
    listing::appendFileLine(out, name, size, date, usLocale(), CodePage::defaultPage());
    out.resize(out.size() - 2);  // without CR LF
    return out;
}

std::string randomListing(std::mt19937& rng, std::size_t size) {
    const std::string alphabet =
        "aeyzDIRV<>-:: \r\n\r\n\xC9\xE9\x8A\x9A"
        "01,Volume:Directory:<DIR>---------------jazz JAZZ";
    std::string text;
    while (text.size() < size) {
        const int kind = int(rng() % 10);
        if (kind < 4) {
            text += fileLine(std::string("jaz") + alphabet[rng() % alphabet.size()] + "z" +
                                 std::to_string(rng() % 100),
                             rng() % 3000000000u);
            text += (rng() % 3 == 0) ? "\n" : "\r\n";
        } else if (kind == 4) {
            // Directories with and without the words, and with a second marker.
            const std::string piece(1, alphabet[rng() % alphabet.size()]);
            const char* tails[] = {"jazz\\", "\\", "blues\\", "x Volume: V9", "Directory: \\again"};
            text += "Directory: \\" + piece + tails[rng() % 5] + (rng() % 4 ? "\r\n" : "\n");
        } else if (kind == 5) {
            text += rng() % 2 ? "<DIR> jazz dir\r\n" : "<DIR>\n";
        } else if (kind == 6) {
            text += "Volume: V" + std::to_string(rng() % 3) + (rng() % 2 ? " jazz\r\n" : "\n");
        } else {
            for (int n = int(rng() % 120); n > 0; --n) text += alphabet[rng() % alphabet.size()];
        }
    }
    return text;
}

const std::vector<std::string>& randomListingQueries() {
    static const std::vector<std::string> queries = {
        "jazz", "z e", "jazz \xE9", "- :", "\x9A", "dir", "<dir> jazz", "y:", "\\ jazz",
        "blues jazz", "jazz A",
        // More words than are tested one by one: overlapping, repeated and empty ones.
        "jazz jaz azz z zz e: dir <dir> \xE9 \x9A - :  jazz y: v9"};
    return queries;
}

ListingFolder::ListingFolder() = default;

QString ListingFolder::write(const QString& name, const std::string& bytes) const {
    const QString p = path(name);
    QFile f(p);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes.data(), qint64(bytes.size()));
    return p;
}

QString ListingFolder::writeLines(const QString& name,
                                  const std::vector<std::string>& lines) const {
    std::string all;
    for (const std::string& l : lines) all += l + "\r\n";
    return write(name, all);
}

}  // namespace brindle::test
