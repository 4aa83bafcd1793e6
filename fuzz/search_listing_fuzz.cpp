// The listing reader and the search on any bytes: the walk by byte masks, the walk line by
// line and the parallel scan must give the same hits and counts, and none may crash.
//
// Input: one byte of desired match, the query up to the first LF, then the listing file.

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/search_listing.h"

namespace {

using namespace brindle;

class Recorder : public HitSink, public SearchProgress {
public:
    void directory(std::string_view volume, std::string_view folder, HitSource) override {
        prefix_ = std::string(volume) + '|' + std::string(folder) + '|';
    }
    void hit(const Hit& h) override {
        rows.push_back(prefix_ + std::string(h.name) + '|' + std::to_string(h.score) + '|' +
                       std::to_string(h.size) + '|' + std::to_string(h.date.secs));
    }
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t) override {}
    void yieldToUi() override {}

    std::vector<std::string> rows;

private:
    std::string prefix_;
};

struct Outcome {
    std::vector<std::string> rows;
    std::int64_t lines = 0, found = 0;
    bool ok = false;
    bool operator==(const Outcome&) const = default;
};

Outcome search(const QString& path, const std::string& query, int desired, ScanMode mode,
               int threads) {
    static const Locale locale = Locale::usEnglish();
    std::atomic<bool> stop = false;
    Outcome o;
    Recorder r;
    SearchContext ctx{stop, o.found, r, r, CodePage::defaultPage(), locale, {threads, 16, nullptr}};
    o.ok = SearchListingWith(ctx, query, path, desired, o.lines, HitSource::Main, mode).ok;
    o.rows = std::move(r.rows);
    return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const int desired = data[0] % 101;
    const std::size_t lf = in.find('\n', 1);
    if (lf == std::string_view::npos || lf == 1 || lf > 200) return 0;
    const std::string query = CodePage::defaultPage().lowerCase(in.substr(1, lf - 1));
    const std::string_view listing = in.substr(lf + 1);

    // An ordinary file in memory, reached by path as every listing is.
    static const int fd = ::memfd_create("listing", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, listing.data(), listing.size(), 0) != ssize_t(listing.size()))
        return 0;
    static const QString path = QStringLiteral("/proc/self/fd/%1").arg(fd);

    const Outcome masked = search(path, query, desired, ScanMode::Fastest, 1);
    if (!masked.ok) __builtin_trap();
    if (!(search(path, query, desired, ScanMode::LineByLine, 1) == masked)) __builtin_trap();
    // The parallel scan starts threads for every input, which costs ten times the rest: a
    // quarter of the inputs, picked by their first byte, is enough for it.
    if ((data[0] & 3) == 0 && listing.size() > 16 &&
        !(search(path, query, desired, ScanMode::Fastest, 3) == masked))
        __builtin_trap();
    return 0;
}
