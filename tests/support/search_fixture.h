#pragma once

// A small harness around SearchListing: listing files written into a temporary
// folder, hits and counter updates recorded, and a yield that can act like the user.

#include <QTemporaryDir>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/search_listing.h"
#include "support/qt_print.h"

namespace brindle::test {

struct RecordedHit {
    HitSource source;
    std::string volume, folder, name;  // in the listing's encoding
    int score;
    std::int64_t size;
    DateTime date;
    bool utf8 = false;  // from a UTF-8 listing
};

class RecordingSink : public HitSink {
public:
    void directory(std::string_view v, std::string_view f, HitSource c,
                   const CodePage& p) override {
        volume = std::string(v);
        folder = std::string(f);
        source = c;
        utf8 = p.isUtf8();
    }
    void hit(const Hit& h) override {
        hits.push_back(
            {source, volume, folder, std::string(h.name), h.score, h.size, h.date, utf8});
    }
    void flush() override { ++flushes; }

    std::vector<RecordedHit> hits;
    int flushes = 0;

private:
    std::string volume, folder;
    HitSource source = HitSource::Main;
    bool utf8 = false;
};

// The counters and the yield as the matcher sees them, recorded. Base is SearchProgress or an
// interface derived from it (the search run's view adds its own fakes on top).
template <class Base = SearchProgress>
class FakeProgressOf : public Base {
public:
    void showFound(std::int64_t n) override { found = n; }
    void showSearched(std::int64_t n) override { searched.push_back(n); }
    void yieldToUi() override {
        ++yields;
        if (onYield) onYield();
    }

    std::vector<std::int64_t> searched;
    std::int64_t found = -1;
    int yields = 0;
    std::function<void()> onYield;
    RecordingSink sink;
};
using FakeProgress = FakeProgressOf<>;

inline const Locale& usLocale() {
    static const Locale locale = Locale::usEnglish();
    return locale;
}

// A query given as lower-cased code-page bytes (as the tests of the 8-bit form write them), in
// both forms: each byte's character lower-cased in UTF-8, the page's unmatchable byte as UTF-8's.
SearchQuery codePageQuery(std::string_view bytes);
// A query as typed.
inline SearchQuery typedQuery(const char* utf8) {
    return SearchQuery::of(QString::fromUtf8(utf8), CodePage::defaultPage());
}

// A listing line for a file, as the writer lays it out.
std::string fileLine(std::string_view name, std::int64_t size = 1234,
                     DateTime date = DateTime::fromParts(2004, 3, 14, 21, 26, 53));

// A listing of about size bytes of random lines: file lines, volume, directory and subfolder
// lines, and runs of bytes chosen to hit markers, pair tests, line ends of every kind, case
// folding and block edges.
std::string randomListing(std::mt19937& rng, std::size_t size);
// Queries that such listings answer in many ways.
const std::vector<std::string>& randomListingQueries();
// The same in UTF-8, mark first: characters of one to four bytes in both cases, characters
// whose lower case has another length (K KELVIN SIGN, İ), combining accents, ill-formed bytes
// (stray continuation bytes, cut sequences before a space or a line end, overlong forms) and
// lines that reach the size and date columns by characters, not bytes.
std::string randomUtf8Listing(std::mt19937& rng, std::size_t size);
// Queries as typed (UTF-8) that such listings answer in many ways.
const std::vector<std::string>& randomUtf8ListingQueries();
// How far the peak resident memory of the process rose, in bytes, above what it held when fn
// began; nothing where the peak cannot be reset (/proc/self/clear_refs).
std::optional<std::int64_t> peakMemoryGrowth(const std::function<void()>& fn);

class ListingFolder {
public:
    ListingFolder();
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Writes raw bytes; returns the path.
    QString write(const QString& name, const std::string& bytes) const;
    // Lines joined with CR LF, each ended by it.
    QString writeLines(const QString& name, const std::vector<std::string>& lines) const;
    QString folder() const { return dir_.path() + u'/'; }

private:
    QTemporaryDir dir_;
};

}  // namespace brindle::test
