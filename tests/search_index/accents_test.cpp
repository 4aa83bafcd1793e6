// Searches with accents ignored, and the same queries without: one small catalogue written in
// the code page and in UTF-8, searched by every way of reading it (the masks, line by line, on
// several threads, through its search index).

#include <gtest/gtest.h>

#include <QDir>
#include <set>
#include <string>
#include <vector>

#include "listing/listing_format.h"
#include "platform/utf8_text.h"
#include "search_index/index_builder.h"
#include "search_index/index_location.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::FakeProgress;
using test::ListingFolder;
using test::usLocale;

// The names of the catalogue, in UTF-8; the first folder is \Musique\, the second \Été\.
const char* const kMusique[] = {"Caf\u00E9 del Mar.mp3",
                                "CAFE plain.txt",
                                "\u00C9T\u00C9 indien.mp3",
                                "Cr\u00E8me br\u00FBl\u00E9e.jpg",
                                "No\u00EBl.txt",
                                "Ma\u00F1ana.mp3",
                                "\u00DCber alles.flac",
                                "Fa\u00E7ade.png",
                                "\u00C5ngstr\u00F6m.pdf",
                                "\u00C6r\u00F8 ferry.txt",
                                "Dvorak live.mp3",
                                "Stra\u00DFe.txt"};
const char* const kEte[] = {"x.mp3"};
// Only UTF-8 holds these: a combining accent, Greek, Cyrillic, a letter outside Windows-1252.
const char* const kUtf8Only[] = {"cafe\u0301 decomposed.mp3", "\u0391\u03B8\u03AE\u03BD\u03B1.jpg",
                                 "\u0401\u043B\u043A\u0430.txt",
                                 "\u0419\u043E\u0433\u0443\u0440\u0442.txt",
                                 "Dvo\u0159\u00E1k.ogg"};

std::string catalogue(const CodePage& page) {
    std::string out;
    listing::appendFileStart(out, page);
    const auto name = [&](const char* utf8) {
        return page.fromUnicode(QString::fromUtf8(utf8)).toStdString();
    };
    const auto block = [&](const char* folder, const auto& names) {
        listing::appendFolderHeader(out, "Disc", name(folder));
        for (const char* n : names)
            listing::appendFileLine(out, name(n), 1234, DateTime::fromParts(2004, 3, 14),
                                    usLocale(), page);
    };
    block("\\Musique\\", kMusique);
    block("\\\u00C9t\u00E9\\", kEte);
    if (page.isUtf8()) block("\\Autres\\", kUtf8Only);
    return out;
}

struct AccentCase {
    const char* query;  // as typed
    bool ignoreAccents;
    std::set<std::string> codePageHits;  // names, in UTF-8
    std::set<std::string> utf8Hits;      // the same and the names only UTF-8 holds
};

void PrintTo(const AccentCase& c, std::ostream* os) {
    *os << c.query << (c.ignoreAccents ? " (accents ignored)" : " (exact)");
}

std::set<std::string> operator+(std::set<std::string> a, const std::set<std::string>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

// How a listing is read: the masks or line by line, threads, through its index or not.
struct Reading {
    ScanMode mode;
    int threads;
    bool indexed;
};

class IgnoreAccents : public ::testing::TestWithParam<AccentCase> {
protected:
    static void SetUpTestSuite() {
        folder_ = new ListingFolder;
        indexFolder_ = new QString(folder_->path("index"));
        QDir().mkpath(*indexFolder_);
        for (const CodePage* page : {&CodePage::defaultPage(), &CodePage::utf8()}) {
            const QString path =
                folder_->write(page->isUtf8() ? "utf8.txt" : "cp.txt", catalogue(*page));
            search_index::buildIndexFile(path, search_index::indexPathFor(*indexFolder_, path),
                                         CodePage::defaultPage());
        }
    }
    static void TearDownTestSuite() {
        delete indexFolder_;
        delete folder_;
    }

    // The names found in the listing, in UTF-8.
    static std::set<std::string> hits(bool utf8, const Reading& how, IndexUse& use) {
        const AccentCase& c = GetParam();
        std::atomic<bool> stop = false;
        std::int64_t found = 0, lines = 0;
        FakeProgress view;
        ScanTuning tuning{how.threads, 256, nullptr};
        if (how.indexed) tuning.indexFolder = *indexFolder_;
        tuning.indexedShare = 1;
        SearchContext ctx{stop,       found, view.sink, view, CodePage::defaultPage(),
                          usLocale(), tuning};
        const SearchQuery query =
            SearchQuery::of(QString::fromUtf8(c.query), CodePage::defaultPage(), c.ignoreAccents);
        const SearchListingResult r =
            SearchListingWith(ctx, query, folder_->path(utf8 ? "utf8.txt" : "cp.txt"), 70, lines,
                              HitSource::Main, how.mode);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        use = r.index;
        std::set<std::string> names;
        for (const test::RecordedHit& h : view.sink.hits) {
            EXPECT_EQ(h.utf8, utf8);
            const CodePage& page = h.utf8 ? CodePage::utf8() : CodePage::defaultPage();
            names.insert(page.toUnicode(h.name).toStdString());
        }
        return names;
    }

    static ListingFolder* folder_;
    static QString* indexFolder_;
};

ListingFolder* IgnoreAccents::folder_ = nullptr;
QString* IgnoreAccents::indexFolder_ = nullptr;

TEST_P(IgnoreAccents, EveryReadingFindsTheSameNames) {
    const Reading readings[] = {{ScanMode::Fastest, 1, false},
                                {ScanMode::LineByLine, 1, false},
                                {ScanMode::Fastest, 3, false},
                                {ScanMode::Fastest, 1, true}};
    for (const bool utf8 : {false, true}) {
        for (const Reading& how : readings) {
            IndexUse use = IndexUse::Off;
            const std::set<std::string> got = hits(utf8, how, use);
            const auto& want = utf8 ? GetParam().utf8Hits : GetParam().codePageHits;
            EXPECT_EQ(got, want) << (utf8 ? "UTF-8" : "code page") << ", mode " << int(how.mode)
                                 << ", threads " << how.threads
                                 << (how.indexed ? ", through the index" : "");
            // Both listings have an index, and the index serves both comparisons.
            if (how.indexed) {
                EXPECT_EQ(use, IndexUse::Answered);
            }
        }
    }
}

const std::set<std::string> kCafe = {"Caf\u00E9 del Mar.mp3", "CAFE plain.txt"};
const std::set<std::string> kEteNames = {"\u00C9T\u00C9 indien.mp3", "x.mp3"};

INSTANTIATE_TEST_SUITE_P(
    Cases, IgnoreAccents,
    ::testing::Values(
        // Without accents in the query: the letters with them are found too, in either case,
        // a combining accent after its letter as well.
        AccentCase{"cafe", true, kCafe, kCafe + std::set<std::string>{"cafe\u0301 decomposed.mp3"}},
        AccentCase{"ete", true, kEteNames, kEteNames},
        AccentCase{"creme brulee",
                   true,
                   {"Cr\u00E8me br\u00FBl\u00E9e.jpg"},
                   {"Cr\u00E8me br\u00FBl\u00E9e.jpg"}},
        AccentCase{"noel manana", false, {}, {}},
        AccentCase{"noel", true, {"No\u00EBl.txt"}, {"No\u00EBl.txt"}},
        AccentCase{"MANANA", true, {"Ma\u00F1ana.mp3"}, {"Ma\u00F1ana.mp3"}},
        AccentCase{"uber", true, {"\u00DCber alles.flac"}, {"\u00DCber alles.flac"}},
        AccentCase{"facade", true, {"Fa\u00E7ade.png"}, {"Fa\u00E7ade.png"}},
        AccentCase{"angstrom", true, {"\u00C5ngstr\u00F6m.pdf"}, {"\u00C5ngstr\u00F6m.pdf"}},
        // With accents in the query: the letters without them are found too.
        AccentCase{"caf\u00C9", true, kCafe,
                   kCafe + std::set<std::string>{"cafe\u0301 decomposed.mp3"}},
        AccentCase{"cafe\u0301", true, kCafe,
                   kCafe + std::set<std::string>{"cafe\u0301 decomposed.mp3"}},
        AccentCase{"dvo\u0159\u00E1k",
                   true,
                   {"Dvorak live.mp3"},
                   {"Dvorak live.mp3", "Dvo\u0159\u00E1k.ogg"}},
        // Greek and Cyrillic: the tonos and ё fold, й is a letter of its own.
        AccentCase{
            "\u03B1\u03B8\u03B7\u03BD\u03B1", true, {}, {"\u0391\u03B8\u03AE\u03BD\u03B1.jpg"}},
        AccentCase{"\u0435\u043B\u043A\u0430", true, {}, {"\u0401\u043B\u043A\u0430.txt"}},
        AccentCase{"\u0438\u043E\u0433\u0443\u0440\u0442", true, {}, {}},
        // Letters that are no accented ones stay as they are: æ, ø, ß.
        AccentCase{"aero", true, {}, {}}, AccentCase{"strasse", true, {}, {}},
        AccentCase{"\u00E6r\u00F8", true, {"\u00C6r\u00F8 ferry.txt"}, {"\u00C6r\u00F8 ferry.txt"}},
        // Accents not ignored: the exact comparison, in either case.
        AccentCase{
            "cafe", false, {"CAFE plain.txt"}, {"CAFE plain.txt", "cafe\u0301 decomposed.mp3"}},
        AccentCase{"caf\u00E9", false, {"Caf\u00E9 del Mar.mp3"}, {"Caf\u00E9 del Mar.mp3"}},
        AccentCase{"\u00E9t\u00E9", false, kEteNames, kEteNames}, AccentCase{"ete", false, {}, {}},
        AccentCase{"dvo\u0159\u00E1k", false, {}, {"Dvo\u0159\u00E1k.ogg"}}));

}  // namespace
}  // namespace brindle
