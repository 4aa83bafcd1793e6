#include "search/search_listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <numeric>
#include <random>

#include "listing/listing_format.h"
#include "listing/listing_reader.h"
#include "platform/utf8_text.h"
#include "search/line_scanner.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::FakeProgress;
using test::fileLine;
using test::ListingFolder;
using test::usLocale;

struct Matcher {
    std::atomic<bool> stop = false;
    std::int64_t itemsFound = 0;
    FakeProgress view;
    std::int64_t filesSearched = 0;

    ScanMode mode = ScanMode::Fastest;
    int threads = 1;
    bool mapFiles = true;
    std::size_t chunkBytes = 0;

    SearchListingResult search(const QString& path, std::string_view query, int desired = 70,
                               HitSource source = HitSource::Main) {
        return search(path, test::codePageQuery(query), desired, source);
    }
    SearchListingResult search(const QString& path, const SearchQuery& query, int desired,
                               HitSource source = HitSource::Main) {
        SearchContext ctx{stop,
                          itemsFound,
                          view.sink,
                          view,
                          CodePage::defaultPage(),
                          usLocale(),
                          {threads, chunkBytes, nullptr}};
        ctx.tuning.mapFiles = mapFiles;
        return SearchListingWith(ctx, query, path, desired, filesSearched, source, mode);
    }
};

std::vector<std::string> jazzListing() {
    return {"",
            "Volume:    Backup Disc",
            "Directory: \\Music\\Jazz\\",
            "",
            "<DIR> Live",
            "",
            fileLine("notes.txt"),
            fileLine("Live at Montreux.mp3", 5242880),
            "short live line",
            "",
            "Volume:    Backup Disc",
            "Directory: \\Photos\\",
            "",
            fileLine("\xC9"
                     "COLE.jpg"),  // ÉCOLE
            fileLine("sunset.jpg")};
}

struct QueryCase {
    std::string query;  // lower case, as the search run passes it
    int desired;
    std::vector<std::pair<std::string, int>> hits;  // name, score
};

class Scoring : public ::testing::TestWithParam<QueryCase> {};

TEST_P(Scoring, HitsAndScores) {
    ListingFolder folder;
    const QString path = folder.writeLines("l.txt", jazzListing());
    Matcher run;
    ASSERT_TRUE(run.search(path, GetParam().query, GetParam().desired).ok);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& h : run.view.sink.hits) got.emplace_back(h.name, h.score);
    EXPECT_EQ(got, GetParam().hits);
    EXPECT_EQ(run.itemsFound, std::int64_t(GetParam().hits.size()));
    EXPECT_EQ(run.filesSearched, 5);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, Scoring,
    ::testing::Values(
        // The folder holds jazz, the name live: both words.
        QueryCase{"jazz live", 70, {{"Live at Montreux.mp3", 100}, {"short live line", 100}}},
        QueryCase{"jazz live",
                  49,
                  {{"notes.txt", 50}, {"Live at Montreux.mp3", 100}, {"short live line", 100}}},
        // Strictly greater: 50 is not above 50; 100 is never exceeded.
        QueryCase{"jazz montreux", 50, {{"Live at Montreux.mp3", 100}}}, QueryCase{"jazz", 100, {}},
        // A single space is one empty word, found everywhere.
        QueryCase{" ",
                  99,
                  {{"notes.txt", 100},
                   {"Live at Montreux.mp3", 100},
                   {"short live line", 100},
                   {"\xC9"
                    "COLE.jpg",
                    100},
                   {"sunset.jpg", 100}}},
        // A trailing space adds an empty word: 100 with the word, 50 without.
        QueryCase{"sunset ",
                  49,
                  {{"notes.txt", 50},
                   {"Live at Montreux.mp3", 50},
                   {"short live line", 50},
                   {"\xC9"
                    "COLE.jpg",
                    50},
                   {"sunset.jpg", 100}}},
        // The volume is never searched; a word across folder and name cannot match.
        QueryCase{"backup", 0, {}}, QueryCase{"\\notes", 0, {}},
        QueryCase{"jazz\\",
                  99,
                  {{"notes.txt", 100}, {"Live at Montreux.mp3", 100}, {"short live line", 100}}},
        // Lower-casing is the code page's: É matches é.
        QueryCase{"\xE9"
                  "cole",
                  70,
                  {{"\xC9"
                    "COLE.jpg",
                    100}}},
        // Size and date columns are not part of the name part.
        QueryCase{"bytes", 0, {}}, QueryCase{"1,234", 0, {}}));

TEST(Scoring, MatchScoreRoundsHalvesToEven) {
    const std::vector<std::tuple<int, int, int>> cases = {
        {1, 8, 12}, {3, 8, 38}, {5, 8, 62},  {7, 8, 88},  {2, 3, 67},
        {1, 2, 50}, {0, 5, 0},  {4, 4, 100}, {1, 200, 0}, {3, 200, 2}};
    for (auto [found, words, score] : cases)
        EXPECT_EQ(matchScore(found, words), score) << found << "/" << words;
}

TEST(Scoring, QueryWords) {
    using V = std::vector<std::string>;
    EXPECT_EQ(cutQueryWords("jazz live"), (V{"jazz", "live"}));
    EXPECT_EQ(cutQueryWords("jazz  live"), (V{"jazz", "", "live"}));
    EXPECT_EQ(cutQueryWords("jazz "), (V{"jazz", ""}));
    EXPECT_EQ(cutQueryWords(" jazz"), (V{"jazz"}));
    EXPECT_EQ(cutQueryWords(" "), (V{""}));
    EXPECT_EQ(cutQueryWords("  a"), (V{"", "a"}));
    // Every word of a long query counts.
    std::string many;
    for (int i = 0; i < 150; ++i) many += (i ? " w" : "w") + std::to_string(i);
    EXPECT_EQ(cutQueryWords(many).size(), 150u);
}

TEST(HitRows, CarryVolumeFolderSizeDateAndSource) {
    ListingFolder folder;
    const QString path = folder.writeLines("l.txt", jazzListing());
    Matcher run;
    run.search(path, "montreux", 70, HitSource::Local);
    ASSERT_EQ(run.view.sink.hits.size(), 1u);
    const auto& h = run.view.sink.hits[0];
    EXPECT_EQ(h.volume, "Backup Disc");
    EXPECT_EQ(h.folder, "\\Music\\Jazz\\");
    EXPECT_EQ(h.size, 5242880);
    EXPECT_EQ(h.date, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    EXPECT_EQ(h.source, HitSource::Local);

    // A line too short for the date column has size 0 and the zero date.
    Matcher shortRun;
    shortRun.search(path, "short", 70);
    ASSERT_EQ(shortRun.view.sink.hits.size(), 1u);
    EXPECT_EQ(shortRun.view.sink.hits[0].size, 0);
    EXPECT_TRUE(shortRun.view.sink.hits[0].date.isZero());
}

// A sink that reads dates itself gets the date column's text and no date.
TEST(HitRows, SinkThatReadsDatesGetsTheirText) {
    class TextSink : public test::RecordingSink {
    public:
        bool wantsDates() const override { return false; }
        void hit(const Hit& h) override {
            texts.emplace_back(h.dateText);
            RecordingSink::hit(h);
        }
        std::vector<std::string> texts;
    };
    ListingFolder folder;
    const QString path = folder.writeLines(
        "l.txt",
        {fileLine("a.txt", 5, DateTime::fromParts(2004, 3, 14, 21, 26, 53)), "short a line"});
    std::atomic<bool> stop = false;
    std::int64_t itemsFound = 0;
    TextSink sink;
    FakeProgress view;
    std::int64_t searched = 0;
    SearchContext ctx{stop, itemsFound, sink, view, CodePage::defaultPage(), usLocale()};
    ASSERT_TRUE(SearchListing(ctx, test::typedQuery("a"), path, 0, searched, HitSource::Main).ok);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"3/14/2004 9:26:53 PM", ""}));
    ASSERT_EQ(sink.hits.size(), 2u);
    EXPECT_TRUE(sink.hits[0].date.isZero());
    EXPECT_EQ(sink.hits[0].size, 5);
}

TEST(Lines, EveryLineEndIsHonoured) {
    ListingFolder folder;
    // CR alone, LF alone, CR LF, LF CR (an LF line and an empty line), no end on the last line.
    const std::string text =
        "Directory: \\a\\\r"
        "one jazz\n"
        "two jazz\r\n"
        "three jazz\n\r"
        "\r\n"
        "Directory: \\b\\\n"
        "four jazz";
    Matcher run;
    run.search(folder.write("l.txt", text), "jazz", 0);
    std::vector<std::string> names, folders;
    for (const auto& h : run.view.sink.hits) names.push_back(h.name), folders.push_back(h.folder);
    EXPECT_EQ(names, (std::vector<std::string>{"one jazz", "two jazz", "three jazz", "four jazz"}));
    EXPECT_EQ(folders, (std::vector<std::string>{"\\a\\", "\\a\\", "\\a\\", "\\b\\"}));
    EXPECT_EQ(run.filesSearched, 4);
}

TEST(Lines, ReadErrorIsReportedWithTheFileName) {
    ListingFolder folder;
    Matcher run;
    const SearchListingResult r = run.search(folder.folder(), "jazz");  // a folder cannot be read
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.error.contains(folder.folder())) << r.error.toStdString();
}

std::vector<std::string> numberedFiles(int n, const std::string& word = "file") {
    std::vector<std::string> lines{"Volume:    V", "Directory: \\d\\"};
    for (int i = 0; i < n; ++i) lines.push_back(fileLine(word + std::to_string(i) + ".txt"));
    return lines;
}

TEST(Polls, EveryTwoThousandFileLinesAcrossFiles) {
    ListingFolder folder;
    struct Case {
        std::vector<int> files;
        int polls;
    };
    for (const Case& c :
         {Case{{1999}, 0}, Case{{2000}, 1}, Case{{1500, 1000}, 1}, Case{{4000, 1}, 2}}) {
        Matcher run;
        std::vector<std::int64_t> pollCounts;
        run.view.onYield = [&] { pollCounts.push_back(run.filesSearched); };
        for (std::size_t i = 0; i < c.files.size(); ++i)
            run.search(folder.writeLines(QString::number(i), numberedFiles(c.files[i])), "zzz");
        EXPECT_EQ(int(pollCounts.size()), c.polls);
        for (std::size_t i = 0; i < pollCounts.size(); ++i)
            EXPECT_EQ(pollCounts[i], 2000 * std::int64_t(i + 1));
        // Every poll shows the count, and every file end shows it again.
        EXPECT_EQ(run.view.searched.back(), std::accumulate(c.files.begin(), c.files.end(), 0));
    }
}

TEST(Polls, StopRequestEndsTheFileAtThePollAndIsCleared) {
    ListingFolder folder;
    const QString big = folder.writeLines("big", numberedFiles(5000, "jazz"));
    const QString next = folder.writeLines("next", numberedFiles(10, "jazz"));
    Matcher run;
    run.stop = true;  // left over from an earlier operation
    run.search(big, "jazz", 0);
    EXPECT_FALSE(run.stop);
    EXPECT_EQ(run.filesSearched, 2000);
    EXPECT_EQ(run.itemsFound, 2000);
    EXPECT_EQ(run.view.sink.hits.back().name, "jazz1999.txt");
    // The next file is searched whole.
    run.search(next, "jazz", 0);
    EXPECT_EQ(run.filesSearched, 2010);
    EXPECT_EQ(run.itemsFound, 2010);

    // A request made inside a yield stops at that same poll.
    Matcher live;
    live.view.onYield = [&] { live.stop = true; };
    live.search(big, "jazz", 0);
    EXPECT_EQ(live.filesSearched, 2000);
    EXPECT_FALSE(live.stop);
}

// A listing rewritten in place while it is searched (an editor, cp, an updater that does not
// rename it) ends that file's search with a message; the hits found before stay.
TEST(Lines, ListingChangedWhileSearchedKeepsItsHitsSoFar) {
    ListingFolder folder;
    const std::vector<std::string> lines = numberedFiles(100000, "jazz");  // 11 MB
    for (const int threads : {1, 4}) {
        for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
            const QString path = folder.writeLines("l.txt", lines);
            Matcher run;
            run.mode = mode;
            run.threads = threads;
            run.chunkBytes = 256 << 10;  // the workers have not read the end when it goes
            run.view.onYield = [&] {
                if (run.view.yields == 1) ::truncate(QFile::encodeName(path), 1000);
            };
            const SearchListingResult r = run.search(path, "jazz", 0);
            EXPECT_FALSE(r.ok);
            EXPECT_EQ(r.error, "The listing file changed while it was read: " + path);
            const auto& hits = run.view.sink.hits;
            EXPECT_GE(hits.size(), 2000u);
            EXPECT_LT(hits.size(), 100000u);
            for (std::size_t i = 0; i < hits.size(); ++i)
                ASSERT_EQ(hits[i].name, "jazz" + std::to_string(i) + ".txt");
            EXPECT_EQ(run.filesSearched, std::int64_t(hits.size()));
        }
    }
}

void writeOver(const QString& path, const std::string& bytes, int flags) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | flags, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    ::close(fd);
}

struct ListingChange {
    const char* what;
    void (*make)(const QString& path, std::size_t size);
    bool stillWhole;  // the search goes on with the file it opened
};

class ChangedWhileSearched : public ::testing::TestWithParam<ListingChange> {};

// Whatever happens to a listing while it is searched, on one thread or many, line by line or
// by masks, mapped or read into buffers: the program goes on, the search of that file ends
// with its message, and the hits so far are those of the listing as it was.
TEST_P(ChangedWhileSearched, EndsTheFileWithTheHitsOfTheListingAsItWas) {
    ListingFolder folder;
    const std::vector<std::string> lines = numberedFiles(100000, "jazz");  // 11 MB
    for (const int threads : {1, 4}) {
        for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
            for (const bool mapFiles : {true, false}) {
                const QString path = folder.writeLines("l.txt", lines);
                // An old time, so that a rewrite within the same clock tick still shows.
                const timespec old[2] = {{946684800, 0}, {946684800, 0}};
                ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path), old, 0), 0);
                const std::size_t size = std::size_t(QFileInfo(path).size());
                Matcher run;
                run.mode = mode;
                run.threads = threads;
                run.mapFiles = mapFiles;
                // Blocks small enough that the workers, which scan ahead of the merge, have not
                // yet read the file's end when it changes.
                run.chunkBytes = 256 << 10;
                run.view.onYield = [&] {
                    if (run.view.yields == 1) GetParam().make(path, size);
                };
                const SearchListingResult r = run.search(path, "jazz", 0);
                const std::string where = "threads " + std::to_string(threads) + " mode " +
                                          std::to_string(int(mode)) + " mapped " +
                                          std::to_string(mapFiles);
                const auto& hits = run.view.sink.hits;
                for (std::size_t i = 0; i < hits.size(); ++i)
                    ASSERT_EQ(hits[i].name, "jazz" + std::to_string(i) + ".txt") << where;
                EXPECT_EQ(run.filesSearched, std::int64_t(hits.size())) << where;
                if (GetParam().stillWhole) {
                    EXPECT_TRUE(r.ok) << where;
                    EXPECT_EQ(hits.size(), 100000u) << where;
                } else {
                    EXPECT_FALSE(r.ok) << where;
                    EXPECT_EQ(r.error, "The listing file changed while it was read: " + path)
                        << where;
                    EXPECT_LT(hits.size(), 100000u) << where;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ChangedWhileSearched,
    ::testing::Values(ListingChange{"CutShort",
                                    [](const QString& p, std::size_t) {
                                        ::truncate(QFile::encodeName(p).constData(), 1000);
                                    },
                                    false},
                      // As cp does: truncated, then written anew.
                      ListingChange{"CopiedOverSameSize",
                                    [](const QString& p, std::size_t size) {
                                        writeOver(p, std::string(size, 'z'), O_TRUNC);
                                    },
                                    false},
                      ListingChange{"Grown",
                                    [](const QString& p, std::size_t) {
                                        writeOver(p, "more jazz\r\n", O_APPEND);
                                    },
                                    false},
                      ListingChange{"RenamedOver",
                                    [](const QString& p, std::size_t) {
                                        writeOver(p + ".new", "another file\r\n", O_CREAT);
                                        ::rename(QFile::encodeName(p + ".new").constData(),
                                                 QFile::encodeName(p).constData());
                                    },
                                    true}),
    [](const auto& info) { return std::string(info.param.what); });

// A line of 100 MB without an end is read as its kept part; memory stays flat: what a search
// holds does not grow with the line. With threads that is the mapped blocks in flight and the
// pages not yet let go, a release of which can take milliseconds on a busy machine.
TEST(Lines, LongLineIsReadAsItsKeptPart) {
    ListingFolder folder;
    std::string text(100 << 20, 'x');
    text.replace(listing::kKeptLineLength, 20, "jazz Volume: <DIR>");  // past what is kept
    text += "\r\n" + fileLine("jazz.mp3");
    const QString path = folder.write("l.txt", text);
    text = {};
    for (const int threads : {1, 4}) {
        for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
            Matcher run;
            run.mode = mode;
            run.threads = threads;
            const auto growth =
                test::peakMemoryGrowth([&] { EXPECT_TRUE(run.search(path, "jazz").ok); });
            ASSERT_EQ(run.view.sink.hits.size(), 1u);
            EXPECT_EQ(run.view.sink.hits[0].name, "jazz.mp3");
            EXPECT_EQ(run.filesSearched, 2);
            // Never the line whole: what grows is the blocks in flight and the mapped pages
            // not yet let go, whole 2 MiB units of them, which a busy machine lets go later.
            if (growth) {
                EXPECT_LT(*growth, 48 << 20) << int(mode) << " threads " << threads;
            }
        }
    }
}

// An independent, line-by-line reading of the rules, to compare the fast matcher against.
std::vector<std::pair<std::string, int>> referenceSearch(const std::string& text,
                                                         const std::string& query, int desired,
                                                         std::int64_t& fileLines,
                                                         bool ignoreAccents = false) {
    const CodePage& cp =
        ignoreAccents ? CodePage::defaultPage().accentBlind() : CodePage::defaultPage();
    std::vector<std::string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    for (std::string& l : lines) l = std::string(listing::keptPart(l));
    const auto words = cutQueryWords(query);
    std::string dir, volume;
    std::vector<std::pair<std::string, int>> hits;
    fileLines = 0;
    for (const std::string& l : lines) {
        if (l.empty()) continue;
        if (l.find("Volume:") != std::string::npos) {
            volume = listing::markerValue(l, "Volume:");
            continue;
        }
        if (l.find("Directory:") != std::string::npos) {
            dir = listing::markerValue(l, "Directory:");
            continue;
        }
        if (l.find("<DIR>") != std::string::npos || l.find("---------------") != std::string::npos)
            continue;
        ++fileLines;
        const std::string name(listing::splitFileLine(l, ',').name);
        const std::string match = cp.lowerCase(dir + " " + name);
        int found = 0;
        for (const auto& w : words) found += match.find(w) != std::string::npos;
        const int score = matchScore(found, int(words.size()));
        if (score > desired) hits.emplace_back(volume + "|" + dir + "|" + name, score);
    }
    return hits;
}

TEST(Differential, RandomListingsMatchALineByLineReading) {
    std::mt19937 rng(7);
    ListingFolder folder;
    for (int round = 0; round < 12; ++round) {
        const std::string text = test::randomListing(
            rng, round < 10 ? 5000 + rng() % 20000 : (3u << 20) + rng() % 1000);  // past a block
        for (const std::string& query : test::randomListingQueries()) {
            for (const int desired : {0, 49, 70}) {
                std::int64_t expectedLines = 0;
                const auto expected = referenceSearch(text, query, desired, expectedLines);
                const QString path = folder.write("r.txt", text);
                for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
                    Matcher run;
                    run.mode = mode;
                    run.search(path, query, desired);
                    std::vector<std::pair<std::string, int>> got;
                    for (const auto& h : run.view.sink.hits)
                        got.emplace_back(h.volume + "|" + h.folder + "|" + h.name, h.score);
                    const int m = int(mode);
                    ASSERT_EQ(run.filesSearched, expectedLines)
                        << "round " << round << " query " << query << " mode " << m;
                    ASSERT_EQ(got, expected) << "round " << round << " query " << query
                                             << " desired " << desired << " mode " << m;
                }
            }
        }
    }
}

TEST(Differential, LargeListingsReadInBlocksLoseNoLine) {
    // Line ends that straddle the edges of the blocks read in every way, one line longer than
    // a block, and lines longer than what is kept with markers and words past the cut.
    const std::size_t window = ListingReader::kBlockSize;
    const std::size_t kept = listing::kKeptLineLength;
    std::string text;
    std::mt19937 rng(5);
    auto fill = [&](std::size_t upTo) {
        while (text.size() < upTo) {
            if (rng() % 25 == 0)
                text += "Directory: \\dir" + std::to_string(rng() % 1000) + "\\\r\n";
            if (rng() % 40 == 0) text += "Volume:    Disc " + std::to_string(rng() % 3) + "\r\n";
            text += fileLine("jazz " + std::to_string(rng() % 100000) + ".mp3");
            text += rng() % 4 == 0 ? "\n" : "\r\n";
        }
    };
    fill(window - 200);
    text.resize(window - 1, 'a');
    text += "\r\n";  // CR on the window's last byte, LF on the next window's first
    fill(2 * window - 100);
    text += std::string(2 * window - 1 - text.size(), 'j');
    text += "\r";  // a lone CR ends the first window's last line
    text += "jazz after the lone CR\r\n";
    text += std::string(window + 10, 'k') + " jazz\r\n";  // longer than a block
    fill(3 * window + 100);
    text += std::string(kept - 3, 'q') + "Volume: X jazz\r\n";  // cut in the marker
    text += "Directory: \\" + std::string(kept, 'd') + "Directory: \\jazz\\\r\n";
    fill(4 * window - 20);
    text += std::string(kept + 100, 'j') + "<DIR> jazz\r\n";  // across a block's edge
    fill(5 * window + 12345);
    text += "last jazz line without an end";
    ListingFolder folder;
    const QString path = folder.write("big.txt", text);
    std::int64_t expectedLines = 0;
    const auto expected = referenceSearch(text, "jazz", 0, expectedLines);
    for (const int threads : {1, 4}) {
        for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
            Matcher run;
            run.mode = mode;
            run.threads = threads;
            run.search(path, "jazz", 0);
            ASSERT_EQ(run.filesSearched, expectedLines) << int(mode) << " threads " << threads;
            std::vector<std::pair<std::string, int>> got;
            for (const auto& h : run.view.sink.hits)
                got.emplace_back(h.volume + "|" + h.folder + "|" + h.name, h.score);
            ASSERT_EQ(got.size(), expected.size()) << int(mode) << " threads " << threads;
            EXPECT_TRUE(got == expected) << int(mode) << " threads " << threads;
        }
    }
}

TEST(Differential, FastByteTestsAgreeWithPlainOnes) {
    std::mt19937 rng(11);
    const std::string alphabet = "eyD<-: \r\nab\xC9\xE9\x8A\x9A";
    const CodePage& cp = CodePage::defaultPage();
    const std::vector<ScannerWord> words = {ScannerWord("e:", cp), ScannerWord("\xE9", cp),
                                            ScannerWord("ab\x9A", cp), ScannerWord("b", cp),
                                            ScannerWord("", cp)};
    for (int i = 0; i < 20000; ++i) {
        std::string s(std::size_t(rng() % 90), ' ');
        for (char& c : s) c = alphabet[rng() % alphabet.size()];
        std::string padded = s + std::string(line_scanner::kPadding, 'e');
        const std::string_view v(padded.data(), s.size());
        ASSERT_EQ(line_scanner::mayHoldMarker(v), line_scanner::mayHoldMarkerPlain(v)) << s;
        padded[s.size()] = '\n';
        ASSERT_EQ(line_scanner::findTerminator(padded.data(), padded.data() + s.size()),
                  line_scanner::findTerminatorPlain(padded.data(), padded.data() + s.size()));
        for (const auto& w : words)
            ASSERT_EQ(w.occursIn(v), w.occursInPlain(v)) << s << " / " << w.text;
    }
    // One byte outside ASCII at each place of lines of each length around the date column,
    // the padding after them outside ASCII too: only the bytes before the column count.
    for (std::size_t n = 0; n <= 100; ++n) {
        for (std::size_t at = 0; at <= n; ++at) {
            std::string s(n, 'a');
            if (at < n) s[at] = '\xC9';
            const std::string padded = s + std::string(line_scanner::kPadding, '\xE9');
            const std::string_view v(padded.data(), n);
            const bool expected = at < std::min<std::size_t>(n, listing::kDateColumn - 1);
            ASSERT_EQ(line_scanner::nonAsciiBeforeDate(v), expected) << n << " " << at;
            ASSERT_EQ(line_scanner::nonAsciiBeforeDatePlain(v), expected) << n << " " << at;
        }
    }
}

// The same reading of a UTF-8 listing, on characters: every line decoded whole (an ill-formed
// subpart one U+FFFD), its columns counted in characters, lower-cased one character at a time
// (with accents ignored: each folded, combining accents dropped).
std::vector<std::pair<std::string, int>> referenceUtf8Search(std::string text,
                                                             const std::string& query, int desired,
                                                             std::int64_t& fileLines,
                                                             bool ignoreAccents = false) {
    EXPECT_TRUE(text.starts_with(utf8::kMark));
    text.erase(0, utf8::kMark.size());
    const auto decodeAll = [](std::string_view bytes) {
        std::u32string out;
        for (const char* p = bytes.data(); p != bytes.data() + bytes.size();) {
            const utf8::Decoded d = utf8::decode(p, bytes.data() + bytes.size());
            out.push_back(d.ch);
            p += d.size;
        }
        return out;
    };
    const auto encodeAll = [](std::u32string_view chars) {
        std::string out;
        for (const char32_t c : chars) utf8::append(out, c);
        return out;
    };
    const auto lowerAll = [&](std::u32string s) {
        for (char32_t& c : s) c = ignoreAccents ? utf8::foldAccent(utf8::lower(c)) : utf8::lower(c);
        if (ignoreAccents) std::erase_if(s, utf8::isCombiningAccent);
        return s;
    };
    const auto value = [](std::u32string line, std::u32string_view marker) {
        for (std::size_t at; (at = line.find(marker)) != std::u32string::npos;)
            line.erase(at, marker.size());
        const std::size_t first = line.find_first_not_of(U' ');
        if (first == std::u32string::npos) return std::u32string();
        return line.substr(first, line.find_last_not_of(U' ') - first + 1);
    };
    std::vector<std::u32string> lines;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(decodeAll(listing::keptPart(cur)));
            cur.clear();
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(decodeAll(listing::keptPart(cur)));
    std::vector<std::u32string> words;
    for (const std::string& w : cutQueryWords(query)) words.push_back(decodeAll(w));
    std::u32string dir, volume;
    std::vector<std::pair<std::string, int>> hits;
    fileLines = 0;
    const auto sizeChar = [](char32_t c) { return (c >= U'0' && c <= U'9') || c == U','; };
    for (const std::u32string& l : lines) {
        if (l.empty()) continue;
        if (l.find(U"Volume:") != std::u32string::npos) {
            volume = value(l, U"Volume:");
            continue;
        }
        if (l.find(U"Directory:") != std::u32string::npos) {
            dir = value(l, U"Directory:");
            continue;
        }
        if (l.find(U"<DIR>") != std::u32string::npos ||
            l.find(U"---------------") != std::u32string::npos)
            continue;
        ++fileLines;
        std::u32string name = l;
        if (l.size() > 69) {
            std::size_t end = 69;
            // A size that reaches into column 69: the name ends before its digits.
            bool run = l.size() >= 81 && sizeChar(l[68]);
            for (std::size_t i = 69; run && i < 81; ++i) run = sizeChar(l[i]);
            if (run) {
                end = 68;
                while (end > 0 && sizeChar(l[end - 1])) --end;
            }
            name = l.substr(0, end);
            while (!name.empty() && name.back() == U' ') name.pop_back();
        }
        const std::u32string match = lowerAll(dir + U" " + name);
        int found = 0;
        for (const auto& w : words) found += match.find(w) != std::u32string::npos;
        const int score = matchScore(found, int(words.size()));
        if (score > desired)
            hits.emplace_back(encodeAll(volume) + "|" + encodeAll(dir) + "|" + encodeAll(name),
                              score);
    }
    return hits;
}

// The hits of a UTF-8 listing as referenceUtf8Search gives them: ill-formed bytes as U+FFFD.
std::vector<std::pair<std::string, int>> utf8Hits(const std::vector<test::RecordedHit>& hits) {
    const auto text = [](const std::string& bytes) {
        return CodePage::utf8().toUnicode(bytes).toStdString();
    };
    std::vector<std::pair<std::string, int>> got;
    for (const auto& h : hits) {
        EXPECT_TRUE(h.utf8);
        got.emplace_back(text(h.volume) + "|" + text(h.folder) + "|" + text(h.name), h.score);
    }
    return got;
}

// A search of a UTF-8 listing as the differential tests run it, in blocks of 4 KiB.
struct Utf8Run {
    bool ok = false;
    std::int64_t lines = 0;
    std::vector<std::pair<std::string, int>> hits;  // as utf8Hits gives them
};
Utf8Run searchUtf8(const QString& path, const SearchQuery& query, int desired, int threads,
                   ScanMode mode) {
    std::atomic<bool> stop = false;
    std::int64_t found = 0;
    FakeProgress view;
    SearchContext ctx{stop,
                      found,
                      view.sink,
                      view,
                      CodePage::defaultPage(),
                      usLocale(),
                      {threads, 4096, nullptr}};
    Utf8Run run;
    run.ok = SearchListingWith(ctx, query, path, desired, run.lines, HitSource::Main, mode).ok;
    run.hits = utf8Hits(view.sink.hits);
    return run;
}

TEST(Differential, RandomUtf8ListingsMatchALineByLineReading) {
    std::mt19937 rng(23);
    ListingFolder folder;
    for (int round = 0; round < 10; ++round) {
        const std::string text = test::randomUtf8Listing(
            rng, round < 8 ? 5000 + rng() % 20000 : (3u << 20) + rng() % 1000);  // past a block
        const QString path = folder.write("u.txt", text);
        for (const std::string& typed : test::randomUtf8ListingQueries()) {
            const SearchQuery query = test::typedQuery(typed.c_str());
            for (const int desired : {0, 49, 70}) {
                std::int64_t expectedLines = 0;
                const auto expected = referenceUtf8Search(text, query.utf8, desired, expectedLines);
                for (const int threads : {1, 3}) {
                    for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
                        const Utf8Run run = searchUtf8(path, query, desired, threads, mode);
                        ASSERT_TRUE(run.ok);
                        const int m = int(mode);
                        ASSERT_EQ(run.lines, expectedLines)
                            << "round " << round << " query " << typed << " mode " << m;
                        const auto& got = run.hits;
                        std::size_t at = 0;
                        while (at < got.size() && at < expected.size() && got[at] == expected[at])
                            ++at;
                        ASSERT_TRUE(got == expected)
                            << "round " << round << " query " << typed << " desired " << desired
                            << " mode " << m << " threads " << threads << ": " << got.size()
                            << " hits, " << expected.size() << " expected, first difference at "
                            << at << ": " << (at < got.size() ? got[at].first : std::string("none"))
                            << " / "
                            << (at < expected.size() ? expected[at].first : std::string("none"));
                    }
                }
            }
        }
    }
}

// With accents ignored a letter has many bytes and characters of other lengths: the masks
// must let every one of them through, in both encodings and on every thread.
TEST(Differential, AccentsIgnoredMatchALineByLineReading) {
    std::mt19937 rng(31);
    ListingFolder folder;
    const CodePage& blind = CodePage::defaultPage().accentBlind();
    for (int round = 0; round < 8; ++round) {
        const bool utf8 = round % 2 == 1;
        const std::size_t size = round < 7 ? 5000 + rng() % 20000 : (3u << 20) + rng() % 1000;
        const std::string text =
            utf8 ? test::randomUtf8Listing(rng, size) : test::randomListing(rng, size);
        const QString path = folder.write("a.txt", text);
        const auto& queries =
            utf8 ? test::randomUtf8ListingQueries() : test::randomListingQueries();
        for (const std::string& q : queries) {
            SearchQuery query = test::codePageQuery(blind.lowerCase(q));
            if (utf8)
                query = SearchQuery::of(QString::fromStdString(q), CodePage::defaultPage(), true);
            query.ignoreAccents = true;
            for (const int desired : {0, 49, 70}) {
                std::int64_t expectedLines = 0;
                const auto expected =
                    utf8 ? referenceUtf8Search(text, query.utf8, desired, expectedLines, true)
                         : referenceSearch(text, query.codePage, desired, expectedLines, true);
                for (const int threads : {1, 3}) {
                    for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
                        Matcher run;
                        run.threads = threads;
                        run.chunkBytes = 4096;
                        run.mode = mode;
                        ASSERT_TRUE(run.search(path, query, desired).ok);
                        std::vector<std::pair<std::string, int>> got;
                        if (utf8) {
                            got = utf8Hits(run.view.sink.hits);
                        } else {
                            for (const auto& h : run.view.sink.hits)
                                got.emplace_back(h.volume + "|" + h.folder + "|" + h.name, h.score);
                        }
                        ASSERT_EQ(run.filesSearched, expectedLines)
                            << "round " << round << " query " << q;
                        ASSERT_TRUE(got == expected)
                            << "round " << round << " query " << q << " desired " << desired
                            << " mode " << int(mode) << " threads " << threads << ": " << got.size()
                            << " hits, " << expected.size() << " expected";
                    }
                }
            }
        }
    }
}

// A listing of ASCII names but for a few with İ or K KELVIN SIGN, whose lower case is shorter:
// each of those alone among ASCII bytes, at every offset from the edges of the masks' groups,
// across them and just after the start of a block of the parallel scan.
TEST(Differential, DottedIAndKelvinAmongAsciiNamesAreFound) {
    std::string text(utf8::kMark);
    for (int i = 0; text.size() < 60000; ++i) {
        const std::string pad(std::size_t(i % 71), 'x');
        listing::appendFileLine(text, "plain " + pad + " name.mp3", 1000 + i,
                                DateTime::fromParts(2004, 3, 14, 21, 26, 53), usLocale(),
                                CodePage::utf8());
        if (i % 3 == 0) text += "Directory: \\music\\" + pad + "\\\r\n";
        const char* special = i % 2 ? "moonl\xC4\xB0ght "
                                    : "\xE2\x84\xAA"
                                      "elvin ";
        listing::appendFileLine(text, pad.substr(0, std::size_t(i % 5)) + special + pad, 7,
                                DateTime::fromParts(2004, 3, 14, 21, 26, 53), usLocale(),
                                CodePage::utf8());
    }
    ListingFolder folder;
    const QString path = folder.write("ik.txt", text);
    for (const char* typed : {"moonlight", "kelvin", "moonlight kelvin", "light", "vin x"}) {
        const SearchQuery query = test::typedQuery(typed);
        std::int64_t expectedLines = 0;
        const auto expected = referenceUtf8Search(text, query.utf8, 49, expectedLines);
        ASSERT_GT(expected.size(), 100u) << typed;
        for (const int threads : {1, 3}) {
            for (const ScanMode mode : {ScanMode::Fastest, ScanMode::LineByLine}) {
                const Utf8Run run = searchUtf8(path, query, 49, threads, mode);
                ASSERT_TRUE(run.ok);
                EXPECT_EQ(run.lines, expectedLines) << typed << " threads " << threads;
                EXPECT_TRUE(run.hits == expected)
                    << typed << " threads " << threads << " mode " << int(mode) << ": "
                    << run.hits.size() << " hits, " << expected.size() << " expected";
            }
        }
    }
}

TEST(Utf8Listings, OneRunSearchesBothEncodings) {
    // The main listing in the code page, a local one in UTF-8: each is read in its own encoding,
    // and the query matches both.
    ListingFolder folder;
    const QString eight = folder.writeLines(
        "main.txt", {"Volume:    Disc", "Directory: \\Musique\\", fileLine("\xC9t\xE9.mp3")});
    std::string u(utf8::kMark);
    u += "\r\nVolume:    \xE6\x97\xA5\xE6\x9C\xAC\r\nDirectory: \\\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B"
         "\xD0\xBA\xD0\xB0\\\r\n\r\n";
    listing::appendFileLine(u, "\xC3\x89T\xC3\x89 \xD0\x96\xD0\x90\xD0\x97.mp3", 5242880,
                            DateTime::fromParts(2004, 3, 14, 21, 26, 53), usLocale(),
                            CodePage::utf8());
    const QString local = folder.write("local.txt", u);
    std::atomic<bool> stop = false;
    std::int64_t found = 0, lines = 0;
    FakeProgress view;
    SearchContext ctx{stop, found, view.sink, view, CodePage::defaultPage(), usLocale()};
    const SearchQuery query = test::typedQuery("\xC3\xA9t\xC3\xA9");  // été
    ASSERT_TRUE(SearchListing(ctx, query, eight, 50, lines, HitSource::Main).ok);
    ASSERT_TRUE(SearchListing(ctx, query, local, 50, lines, HitSource::Local).ok);
    ASSERT_EQ(view.sink.hits.size(), 2u);
    EXPECT_FALSE(view.sink.hits[0].utf8);
    EXPECT_EQ(view.sink.hits[0].name, "\xC9t\xE9.mp3");
    EXPECT_TRUE(view.sink.hits[1].utf8);
    EXPECT_EQ(view.sink.hits[1].volume, "\xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(view.sink.hits[1].folder, "\\\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\\");
    EXPECT_EQ(view.sink.hits[1].name, "\xC3\x89T\xC3\x89 \xD0\x96\xD0\x90\xD0\x97.mp3");
    EXPECT_EQ(view.sink.hits[1].size, 5242880);
    EXPECT_EQ(view.sink.hits[1].date, DateTime::fromParts(2004, 3, 14, 21, 26, 53));
    EXPECT_EQ(lines, 2);
    // The folder's word in another case (МУЗЫКА) and a word of the name in Cyrillic.
    view.sink.hits.clear();
    ASSERT_TRUE(SearchListing(ctx,
                              test::typedQuery("\xD0\x9C\xD0\xA3\xD0\x97\xD0\xAB\xD0\x9A\xD0\x90 "
                                               "\xD0\xB6\xD0\xB0\xD0\xB7"),
                              local, 70, lines, HitSource::Local)
                    .ok);
    EXPECT_EQ(view.sink.hits.size(), 1u);
}

}  // namespace
}  // namespace brindle
