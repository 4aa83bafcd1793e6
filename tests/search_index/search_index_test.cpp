// The search through an index against the full read of the same listing: the hits, their
// order, the counters and the polls must be the same for every query and desired match.

#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cstring>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "search_index/index_builder.h"
#include "search_index/index_format.h"
#include "search_index/index_location.h"
#include "support/scratch_files.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::FakeProgress;
using test::ListingFolder;
using test::usLocale;

struct Outcome {
    std::vector<std::tuple<std::string, std::string, std::string, int, std::int64_t>> hits;
    std::int64_t found = 0, lines = 0;
    std::vector<std::int64_t> searched;  // every showing of the counter, polls included
    int yields = 0;
    bool ok = true;
    IndexUse use = IndexUse::Off;
    bool operator==(const Outcome& o) const {
        return std::tie(hits, found, lines, searched, yields, ok) ==
               std::tie(o.hits, o.found, o.lines, o.searched, o.yields, o.ok);
    }
};

// Takes in hits gathered on other threads, as the program's sinks do: a gatherer for each part
// of the file, handed back in file order.
class GatheringSink : public test::RecordingSink {
public:
    std::unique_ptr<HitSink> gatherer() const override {
        return std::make_unique<test::RecordingSink>();
    }
    void take(HitSink& gathered) override {
        auto& part = static_cast<test::RecordingSink&>(gathered);
        hits.insert(hits.end(), part.hits.begin(), part.hits.end());
        part.hits.clear();
        ++takes;
    }
    int takes = 0;
};

// Searches path through the index in indexFolder when it is not empty, on threads threads; a
// stop is requested at the stopAt-th yield (0: never).
Outcome search(const QString& path, std::string_view query, int desired,
               const QString& indexFolder = {}, int stopAt = 0, int threads = 1,
               int* takes = nullptr) {
    std::atomic<bool> stop = false;
    Outcome out;
    FakeProgress progress;
    progress.onYield = [&] {
        if (progress.yields == stopAt) stop = true;
    };
    ScanTuning tuning{threads, 0, nullptr};
    tuning.indexFolder = indexFolder;
    tuning.indexedShare = 1;
    GatheringSink gathering;
    test::RecordingSink& sink = threads > 1 ? gathering : progress.sink;
    SearchContext ctx{stop, out.found, sink, progress, CodePage::defaultPage(), usLocale(), tuning};
    const SearchListingResult r =
        SearchListing(ctx, test::codePageQuery(query), path, desired, out.lines, HitSource::Main);
    out.ok = r.ok;
    out.use = r.index;
    for (const test::RecordedHit& h : sink.hits)
        out.hits.emplace_back(h.volume, h.folder, h.name, h.score, h.size);
    out.searched = progress.searched;
    out.yields = progress.yields;
    if (takes) *takes += gathering.takes;
    return out;
}

class IndexFolder {
public:
    IndexFolder() : path_(listings_.path("index")) { QDir().mkpath(path_); }
    const QString& path() const { return path_; }
    QString indexOf(const QString& listing) const {
        return search_index::indexPathFor(path_, listing);
    }
    search_index::BuildResult build(const QString& listing) const {
        return search_index::buildIndexFile(listing, indexOf(listing), CodePage::defaultPage());
    }
    const ListingFolder& listings() const { return listings_; }

private:
    ListingFolder listings_;
    QString path_;
};

std::vector<std::string> differentialQueries() {
    std::vector<std::string> queries = test::randomListingQueries();
    // Short and empty words narrow nothing; long words of the listing's own alphabet, words
    // split between folder and name, repeated words, and words found nowhere.
    for (const char* q : {" ", "a", "jaz", "jazz ", "  jazz", "jazz  blues", "jazz jazz blues",
                          "jaz azz jazz9", "e: jazz", "\xC9jaz \xE9jaz", "zzz qqq", "blues\\ jaz",
                          "volume", "v9 jazz", "jaz1 jaz2 jaz3 jaz4 jaz5 jaz6 jaz7 jaz8 jaz9"})
        queries.push_back(q);
    return queries;
}

TEST(SearchIndexDifferential, IndexedSearchIsTheFullRead) {
    std::mt19937 rng(23);
    IndexFolder index;
    const std::vector<std::string> queries = differentialQueries();
    int takes = 0;
    for (int round = 0; round < 12; ++round) {
        std::string text = test::randomListing(rng, 500 + rng() % 12000);
        if (round == 3) text += std::string(70000, 'j') + "azz\r\n" + test::fileLine("jazz");
        if (round == 4) text += "jazz at the end without a line end";
        if (round == 5) text = "Directory: \\jazz\\\r\n" + text + "\r";
        if (round == 6) text.clear();
        // Thousands of candidates: enough to be shared out among threads.
        if (round == 7) text = test::randomListing(rng, 600000);
        const QString path = index.listings().write("r.txt", text);
        ASSERT_EQ(index.build(path).outcome, search_index::BuildResult::Outcome::Built);
        for (const std::string& query : queries) {
            for (const int desired : {1, 25, 33, 49, 50, 66, 70, 99, 100}) {
                const Outcome full = search(path, query, desired);
                // On several threads the candidates are shared out once they are many.
                for (const int threads : {1, 4}) {
                    const Outcome indexed =
                        search(path, query, desired, index.path(), 0, threads, &takes);
                    ASSERT_EQ(indexed.use, IndexUse::Answered) << "round " << round;
                    ASSERT_EQ(indexed, full) << "round " << round << " query '" << query
                                             << "' desired " << desired << " threads " << threads;
                }
            }
        }
    }
    EXPECT_GT(takes, 0) << "no search was shared out among threads";
}

// Thousands of file lines, so that the polls and a stop at one of them fall between the
// candidates: the index must count the lines it passes over as a read would.
TEST(SearchIndexDifferential, PollsAndAStopFallWhereTheFullReadHasThem) {
    std::string text;
    for (int dir = 0; dir < 60; ++dir) {
        text += "\r\nVolume:    Disc " + std::to_string(dir / 20) + "\r\nDirectory: \\d" +
                std::to_string(dir) + (dir % 17 == 0 ? "\\moonlight\\" : "\\") + "\r\n\r\n";
        for (int f = 0; f < 150; ++f)
            text +=
                test::fileLine((f * 7 + dir) % 97 == 0 ? "Moonlight Sonata.mp3"
                                                       : "track " + std::to_string(f) + ".mp3") +
                "\r\n";
    }
    IndexFolder index;
    const QString path = index.listings().write("big.txt", text);
    ASSERT_EQ(index.build(path).fileLines, 9000);
    for (const char* query : {"moonlight", "moonlight sonata", "sonata zebra", "track 14"}) {
        for (const int stopAt : {0, 1, 3}) {
            for (const int desired : {1, 50}) {
                const Outcome full = search(path, query, desired, {}, stopAt);
                const Outcome indexed = search(path, query, desired, index.path(), stopAt);
                EXPECT_EQ(indexed.use, IndexUse::Answered);
                ASSERT_EQ(indexed, full) << query << " stop at " << stopAt;
            }
        }
    }
}

// What happens to the listing or its index after the build: each case must be read whole,
// with the result of a full read of the listing as it is now.
TEST(SearchIndexStaleness, AnIndexThatIsNotOfTheListingAsItIsIsNeverUsed) {
    struct Case {
        const char* what;
        std::function<void(const QString& listing, const QString& index, QString& searched)> change;
    };
    const std::string base = "\r\nVolume:    V\r\nDirectory: \\jazz\\\r\n\r\n" +
                             test::fileLine("blues one") + "\r\n" + test::fileLine("soul two") +
                             "\r\n";
    const auto append = [](const QString& p, const std::string& bytes) {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(bytes.data(), qint64(bytes.size()));
    };
    const Case cases[] = {
        {"appended", [&](const QString& l, const QString&,
                         QString&) { append(l, test::fileLine("blues three") + "\r\n"); }},
        {"truncated",
         [&](const QString& l, const QString&, QString&) {
             ASSERT_EQ(::truncate(QFile::encodeName(l).constData(), 40), 0);
         }},
        {"replaced",
         [&](const QString& l, const QString&, QString&) {
             const QString other = l + ".new";
             ASSERT_TRUE(test::writeBytes(
                 other, QByteArray::fromStdString(base + test::fileLine("blues new") + "\r\n")));
             ASSERT_EQ(
                 ::rename(QFile::encodeName(other).constData(), QFile::encodeName(l).constData()),
                 0);
         }},
        {"rewritten in place with the same size",
         [&](const QString& l, const QString&, QString&) {
             std::string same = base;
             same.replace(same.find("soul"), 4, "blue");
             QFile f(l);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             f.write(same.data(), qint64(same.size()));
         }},
        {"touched",
         [&](const QString& l, const QString&, QString&) {
             ASSERT_TRUE(test::setModified(l, QDateTime::currentDateTime().addSecs(-3600)));
         }},
        {"moved",
         [&](const QString& l, const QString&, QString& searched) {
             searched = l + ".moved";
             ASSERT_TRUE(QFile::rename(l, searched));
         }},
        {"index truncated",
         [&](const QString&, const QString& i, QString&) {
             ASSERT_EQ(::truncate(QFile::encodeName(i).constData(), QFileInfo(i).size() - 5), 0);
         }},
        {"index cut to its header",
         [&](const QString&, const QString& i, QString&) {
             ASSERT_EQ(::truncate(QFile::encodeName(i).constData(), 100), 0);
         }},
        {"index garbage",
         [&](const QString&, const QString& i, QString&) {
             std::mt19937 rng(5);
             QByteArray junk(int(QFileInfo(i).size()), '\0');
             for (char& c : junk) c = char(rng());
             ASSERT_TRUE(test::writeBytes(i, junk));
         }},
        {"index postings damaged",
         [&](const QString&, const QString& i, QString&) {
             // The header stays whole: only the lists' checks can tell.
             QByteArray bytes = test::readBytes(i);
             search_index::IndexHeader h;
             std::memcpy(&h, bytes.constData(), sizeof h);
             for (const auto s : {search_index::kNamePostings, search_index::kFolderPostings})
                 for (std::uint64_t k = 0; k < h.sections[s].size; ++k)
                     bytes[qsizetype(h.sections[s].offset + k)] ^= char(0x21);
             ASSERT_TRUE(test::writeBytes(i, bytes));
         }},
    };
    for (const Case& c : cases) {
        IndexFolder index;
        const QString listing = index.listings().write("l.txt", base);
        ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
        // Distinct modification times, whatever the file system's resolution.
        ASSERT_TRUE(test::setModified(listing, QDateTime::currentDateTime().addSecs(-7200)));
        ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
        ASSERT_EQ(search(listing, "blues", 50, index.path()).use, IndexUse::Answered);
        QString searched = listing;
        c.change(listing, index.indexOf(listing), searched);
        for (const char* query : {"blues", "blue soul", "jazz"}) {
            const Outcome indexed = search(searched, query, 40, index.path());
            EXPECT_EQ(indexed.use, IndexUse::Missing) << c.what;
            EXPECT_EQ(indexed, search(searched, query, 40)) << c.what << " " << query;
        }
    }
}

TEST(SearchIndexBuild, AListingWithTheByteOrderMarkIsLeftToTheFullRead) {
    IndexFolder index;
    const QString listing =
        index.listings().write("u.txt", "\xEF\xBB\xBF" + test::fileLine("jazz") + "\r\n");
    EXPECT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::NotIndexable);
    EXPECT_FALSE(QFile::exists(index.indexOf(listing)));
    EXPECT_EQ(search(listing, "jazz", 50, index.path()).use, IndexUse::NotIndexable);
}

TEST(SearchIndexBuild, AFailedWriteLeavesNoIndex) {
    IndexFolder index;
    const QString listing = index.listings().write("l.txt", test::fileLine("jazz") + "\r\n");
    const QString nowhere = index.path() + "/missing/folder/x.index";
    const search_index::BuildResult r =
        search_index::buildIndexFile(listing, nowhere, CodePage::defaultPage());
    EXPECT_EQ(r.outcome, search_index::BuildResult::Outcome::Failed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(search(listing, "jazz", 50, index.path()).use, IndexUse::Missing);
}

}  // namespace
}  // namespace brindle
