#pragma once

// What the listing fuzz targets share: the input cut into desired match, query and listing,
// the listing put in an ordinary file in memory, and a sink that records hits as text.

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "search/search_listing.h"

namespace brindle::fuzz {

class Recorder : public HitSink, public SearchProgress {
public:
    void directory(std::string_view volume, std::string_view folder, HitSource,
                   const CodePage& page) override {
        prefix_ =
            std::string(volume) + '|' + std::string(folder) + '|' + (page.isUtf8() ? "utf8|" : "");
    }
    void hit(const Hit& h) override {
        rows.push_back(prefix_ + std::string(h.name) + '|' + std::to_string(h.score) + '|' +
                       std::to_string(h.size) + '|' + std::to_string(h.date.secs));
    }
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t n) override { searched.push_back(n); }
    void yieldToUi() override {}

    std::vector<std::string> rows;
    std::vector<std::int64_t> searched;

private:
    std::string prefix_;
};

// Input: one byte of desired match, the query up to the first LF, then the listing file (in
// the code page, or UTF-8 after its mark: the query's bytes are lower-cased for both).
struct ListingInput {
    int desired = 0;
    SearchQuery query;
    std::string_view listing;
    QString path;  // of the file that holds the listing
};

// The same query with accents ignored: both forms folded as well.
inline SearchQuery accentBlind(const SearchQuery& query) {
    return {CodePage::defaultPage().accentBlind().lowerCase(query.codePage),
            CodePage::utf8().accentBlind().lowerCase(query.utf8), true};
}

inline std::optional<ListingInput> readListingInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return std::nullopt;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = in.find('\n', 1);
    if (lf == std::string_view::npos || lf == 1 || lf > 200) return std::nullopt;
    ListingInput input;
    input.desired = data[0] % 101;
    const std::string_view typed = in.substr(1, lf - 1);
    input.query = {CodePage::defaultPage().lowerCase(typed), CodePage::utf8().lowerCase(typed)};
    input.listing = in.substr(lf + 1);
    // An ordinary file in memory, reached by path as every listing is.
    static const int fd = ::memfd_create("listing", 0);
    if (fd < 0 || ::ftruncate(fd, 0) != 0 ||
        ::pwrite(fd, input.listing.data(), input.listing.size(), 0) !=
            ssize_t(input.listing.size()))
        return std::nullopt;
    input.path = QStringLiteral("/proc/self/fd/%1").arg(fd);
    return input;
}

}  // namespace brindle::fuzz
