// The search through an index against the full read of the same listing: the hits, their
// order, the counters and the polls must be the same for every query and desired match.

#include "search_index/search_index.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "listing/listing_format.h"
#include "platform/utf8_text.h"
#include "search_index/index_builder.h"
#include "search_index/index_cache.h"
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

// Searches the listings at paths in turn, as one run (one pair of counters), through their
// indexes in indexFolder when it is not empty, on threads threads; a stop is requested at the
// stopAt-th yield (0: never).
Outcome searchRun(const std::vector<QString>& paths, const SearchQuery& query, int desired,
                  const QString& indexFolder = {}, int stopAt = 0, int threads = 1,
                  int* takes = nullptr, std::vector<IndexUse>* uses = nullptr,
                  std::shared_ptr<search_index::IndexCache> cache = nullptr) {
    std::atomic<bool> stop = false;
    Outcome out;
    FakeProgress progress;
    progress.onYield = [&] {
        if (progress.yields == stopAt) stop = true;
    };
    ScanTuning tuning{threads, 0, nullptr};
    tuning.indexFolder = indexFolder;
    tuning.indexedShare = 1;
    tuning.indexCache = std::move(cache);
    GatheringSink gathering;
    test::RecordingSink& sink = threads > 1 ? gathering : progress.sink;
    SearchContext ctx{stop, out.found, sink, progress, CodePage::defaultPage(), usLocale(), tuning};
    for (const QString& path : paths) {
        const SearchListingResult r =
            SearchListing(ctx, query, path, desired, out.lines, HitSource::Main);
        out.ok = out.ok && r.ok;
        out.use = r.index;
        if (uses) uses->push_back(r.index);
    }
    for (const test::RecordedHit& h : sink.hits)
        out.hits.emplace_back(h.volume, h.folder, h.name, h.score, h.size);
    out.searched = progress.searched;
    out.yields = progress.yields;
    if (takes) *takes += gathering.takes;
    return out;
}
Outcome search(const QString& path, const SearchQuery& query, int desired,
               const QString& indexFolder = {}, int stopAt = 0, int threads = 1,
               int* takes = nullptr) {
    return searchRun({path}, query, desired, indexFolder, stopAt, threads, takes);
}
// Through the indexes that cache keeps open.
Outcome searchCached(const QString& path, const SearchQuery& query, int desired,
                     const QString& indexFolder,
                     const std::shared_ptr<search_index::IndexCache>& cache) {
    return searchRun({path}, query, desired, indexFolder, 0, 1, nullptr, nullptr, cache);
}
// The same with the query given as lower-cased code-page bytes.
Outcome search(const QString& path, std::string_view query, int desired,
               const QString& indexFolder = {}, int stopAt = 0, int threads = 1,
               int* takes = nullptr) {
    return search(path, test::codePageQuery(query), desired, indexFolder, stopAt, threads, takes);
}

// A file line of a UTF-8 listing, its columns counted in characters.
std::string utf8FileLine(std::string_view name) {
    std::string out;
    listing::appendFileLine(out, name, 1234, DateTime::fromParts(2004, 3, 14, 21, 26, 53),
                            usLocale(), CodePage::utf8());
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

// A UTF-8 catalogue of the names that the index must lower-case and cut as the matcher does:
// scripts of several bytes a character, accents precomposed and combining, characters whose
// lower case has another length (İ, K KELVIN SIGN), ill-formed bytes, and names of exactly 65
// characters whose last words lie past byte 69. volumeFirst puts a volume line right after
// the mark, else a file line comes first.
std::string namedUtf8Catalogue(bool volumeFirst) {
    std::string out(utf8::kMark);
    if (volumeFirst)
        out += "Volume:    \xD0\x94\xD0\xB8\xD1\x81\xD0\xBA\r\n";  // Диск
    else
        out += utf8FileLine("\xE6\x97\xA5\xE6\x9C\xAC before any folder.txt");  // 日本
    const auto block = [&](std::string_view volume, std::string_view folder,
                           const std::vector<std::string>& names) {
        listing::appendFolderHeader(out, volume, folder);
        for (const std::string& n : names) out += utf8FileLine(n);
    };
    block("Disc 1",
          "\\\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0\\\xE6\x97\xA5\xE6\x9C\xAC\\",
          {
              "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83"
              "\xAB.txt",                                              // 日本語ファイル
              "\xE4\xB8\xAD\xE6\x96\x87\xE6\xAD\x8C\xE6\x9B\xB2.mp3",  // 中文歌曲
              "\xD0\x96\xD0\xB0\xD0\xB7 \xD0\xB8 \xD0\xB1\xD0\xBB\xD1\x8E\xD0\xB7.flac",  // Жаз и
                                                                                          // блюз
              "\xD0\x96\xD0\x90\xD0\x97.mp3",                                          // ЖАЗ
              "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC.txt",  // Ελληνικά
              "\xD8\xB9\xD8\xB1\xD8\xA8\xD9\x8A.txt",                                  // عربي
              "\xF0\x9F\x8E\xB7 sax.mp3",                                              // 🎷
              std::string(56, 'n') +
                  "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB\xE5\x90\x8D\xE3\x81\xAE\xE7"
                  "\xB5\x82\xE3\x82\x8F\xE3\x82\x8A",  // ファイル名の終わり: 65 characters
              std::string(60, 'c') + "\xD0\xBA\xD0\xBE\xD0\xBD\xD0\xB5\xD1\x86",  // конец
          });
    block("Disc \xFF 2", "\\caf\xC3\xA9\\\x80\\",
          {
              "Caf\xC3\xA9 del Mar.mp3",
              "cafe\xCC\x81 decomposed.mp3",
              "CAF\xC3\x89 LOUD.mp3",
              "\xC4\xB0stanbul.jpg",  // İstanbul
              "\xE2\x84\xAA"
              "elvin scale.txt",  // K KELVIN SIGN
              "bad \xC3 byte.txt",
              "\xED\xA0\x80 surrogate.txt",
              "\xEF\xBF\xBD literal.txt",
              "\xE6\x97 cut before a space.txt",
              "plain jazz.txt",
          });
    return out;
}

// Queries as typed for that catalogue, each a word or two of one of its names, in other cases
// and forms too.
const std::vector<std::string>& namedUtf8Queries() {
    static const std::vector<std::string> queries = {
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E",                       // 日本語
        "\xE3\x83\x95\xE3\x82\xA1\xE3\x82\xA4\xE3\x83\xAB",           // ファイル
        "\xE4\xB8\xAD\xE6\x96\x87",                                   // 中文
        "\xD0\xB6\xD0\xB0\xD0\xB7",                                   // жаз
        "\xD0\x96\xD0\x90\xD0\x97 \xD0\xB1\xD0\xBB\xD1\x8E\xD0\xB7",  // ЖАЗ блюз
        "\xD0\xBC\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0 \xE6\x97\xA5\xE6\x9C\xAC",  // музыка 日本
        "\xCE\xB5\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xB1",  // ελληνικα
        "\xD8\xB9\xD8\xB1\xD8\xA8",                                          // عرب
        "\xF0\x9F\x8E\xB7",                                                  // 🎷
        "\xE7\xB5\x82\xE3\x82\x8F\xE3\x82\x8A",                              // 終わり
        "\xD0\xBA\xD0\xBE\xD0\xBD\xD0\xB5\xD1\x86",                          // конец
        "\xD0\x9A\xD0\x9E\xD0\x9D\xD0\x95\xD0\xA6 nnnn",                     // КОНЕЦ nnnn
        "caf\xC3\xA9 del",
        "cafe mar",
        "CAF\xC3\x89",
        "cafe\xCC\x81",
        "\xC4\xB0stanbul",
        "istanbul",
        "kelvin",
        "\xE2\x84\xAA"
        "elvin",
        "bad byte",
        "\xEF\xBF\xBD",
        "\xEF\xBF\xBD"
        "lit",
        "surrogate jazz",
        "\xE6\x97\xA5\xE6\x9C\xAC folder",
    };
    return queries;
}

// UTF-8 listings through their index against the full read: random ones and the catalogue of
// named cases, with accents compared and ignored.
TEST(SearchIndexDifferential, Utf8ListingsThroughTheIndexAreTheFullRead) {
    std::mt19937 rng(22);
    IndexFolder index;
    std::vector<std::string> queries = test::randomUtf8ListingQueries();
    queries.insert(queries.end(), namedUtf8Queries().begin(), namedUtf8Queries().end());
    int takes = 0;
    for (int round = 0; round < 8; ++round) {
        std::string text;
        if (round == 0 || round == 1) {
            text = namedUtf8Catalogue(round == 1);
        } else {
            text = test::randomUtf8Listing(rng, 500 + rng() % 12000);
            if (round == 3)
                text += std::string(70000, 'j') + "\xD0\xB0zz\r\n" + utf8FileLine("jazz");
            if (round == 4)
                text = std::string(utf8::kMark) + "Directory: \\\xC3\x89t\xC3\xA9\\\r" +
                       text.substr(utf8::kMark.size()) + "\xC3";
            // Thousands of candidates: enough to be shared out among threads.
            if (round == 7) text = test::randomUtf8Listing(rng, 400000);
        }
        const QString path = index.listings().write("u.txt", text);
        ASSERT_EQ(index.build(path).outcome, search_index::BuildResult::Outcome::Built);
        for (const std::string& typed : queries) {
            for (const bool ignoreAccents : {false, true}) {
                const SearchQuery query = SearchQuery::of(QString::fromUtf8(typed),
                                                          CodePage::defaultPage(), ignoreAccents);
                for (const int desired : {1, 34, 50, 67, 100}) {
                    const Outcome full = search(path, query, desired);
                    for (const int threads : {1, 4}) {
                        const Outcome indexed =
                            search(path, query, desired, index.path(), 0, threads, &takes);
                        ASSERT_EQ(indexed.use, IndexUse::Answered) << "round " << round;
                        ASSERT_EQ(indexed, full)
                            << "round " << round << " query '" << typed << "' desired " << desired
                            << (ignoreAccents ? " accents ignored" : "") << " threads " << threads;
                    }
                }
            }
        }
    }
    EXPECT_GT(takes, 0) << "no search was shared out among threads";
}

// A run of an 8-bit main listing and UTF-8 local listings: each served by its own index, the
// counters carried from one to the next as the full read carries them.
TEST(SearchIndexDifferential, AMixedRunIsServedListingByListing) {
    std::mt19937 rng(5);
    IndexFolder index;
    std::vector<QString> paths = {
        index.listings().write("main.txt", test::randomListing(rng, 20000)),
        index.listings().write("local1.txt", namedUtf8Catalogue(false)),
        index.listings().write("local2.txt", test::randomUtf8Listing(rng, 20000)),
    };
    for (const QString& p : paths)
        ASSERT_EQ(index.build(p).outcome, search_index::BuildResult::Outcome::Built);
    for (const char* typed :
         {"jazz", "caf\xC3\xA9 jazz", "\xD0\xB6\xD0\xB0\xD0\xB7 jazz", "e: z"}) {
        const SearchQuery query = test::typedQuery(typed);
        for (const int desired : {1, 50}) {
            std::vector<IndexUse> uses;
            const Outcome indexed =
                searchRun(paths, query, desired, index.path(), 0, 1, nullptr, &uses);
            EXPECT_EQ(uses, std::vector<IndexUse>(paths.size(), IndexUse::Answered)) << typed;
            EXPECT_EQ(indexed, searchRun(paths, query, desired)) << typed << " " << desired;
        }
    }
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
    // The same in either encoding: an 8-bit listing, and a UTF-8 one with words of several
    // bytes a character.
    const std::string bases[] = {
        "\r\nVolume:    V\r\nDirectory: \\jazz\\\r\n\r\n" + test::fileLine("blues one") + "\r\n" +
            test::fileLine("soul two") + "\r\n",
        std::string(utf8::kMark) +
            "\r\nVolume:    \xD0\x94\r\nDirectory: \\jazz\\\xE6\x97\xA5\xE6\x9C\xAC\\\r\n\r\n" +
            utf8FileLine("blues one \xD0\x96\xD0\xB0\xD0\xB7") + utf8FileLine("soul two"),
    };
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
                 other, QByteArray::fromStdString(test::readBytes(l).toStdString() +
                                                  test::fileLine("blues new") + "\r\n")));
             ASSERT_EQ(
                 ::rename(QFile::encodeName(other).constData(), QFile::encodeName(l).constData()),
                 0);
         }},
        {"rewritten in place with the same size",
         [&](const QString& l, const QString&, QString&) {
             std::string same = test::readBytes(l).toStdString();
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
        {"index tables damaged",
         [&](const QString&, const QString& i, QString&) {
             // Where lines start and which folder they lie in: records that are looked up
             // by a search, some of them only passed over on the way.
             QByteArray bytes = test::readBytes(i);
             search_index::IndexHeader h;
             std::memcpy(&h, bytes.constData(), sizeof h);
             for (const auto s : {search_index::kSegments, search_index::kLineOffsets,
                                  search_index::kVolumes, search_index::kTexts})
                 for (std::uint64_t k = 0; k < h.sections[s].size; ++k)
                     bytes[qsizetype(h.sections[s].offset + k)] ^= char(0x04);
             ASSERT_TRUE(test::writeBytes(i, bytes));
         }},
    };
    for (const std::string& base : bases) {
        const bool utf8 = utf8::beginsWithMark(base);
        for (const Case& c : cases) {
            IndexFolder index;
            const QString listing = index.listings().write("l.txt", base);
            ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
            // Distinct modification times, whatever the file system's resolution.
            ASSERT_TRUE(test::setModified(listing, QDateTime::currentDateTime().addSecs(-7200)));
            ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
            ASSERT_EQ(search(listing, test::typedQuery("blues"), 50, index.path()).use,
                      IndexUse::Answered);
            // An index kept open by an earlier search must not outlive the change either. The
            // index file's times are set back, so that a change to it in place shows whatever
            // the file system's resolution.
            ASSERT_TRUE(test::setModified(index.indexOf(listing),
                                          QDateTime::currentDateTime().addSecs(-7200)));
            const auto cache = std::make_shared<search_index::IndexCache>();
            ASSERT_EQ(searchCached(listing, test::typedQuery("blues"), 50, index.path(), cache).use,
                      IndexUse::Answered);
            QString searched = listing;
            c.change(listing, index.indexOf(listing), searched);
            for (const char* typed : {"blues", "blue soul", "jazz",
                                      "\xD0\xB6\xD0\xB0\xD0\xB7 \xE6\x97\xA5\xE6\x9C\xAC"}) {
                const SearchQuery query = test::typedQuery(typed);
                const Outcome indexed = search(searched, query, 40, index.path());
                EXPECT_EQ(indexed.use, IndexUse::Missing) << c.what << (utf8 ? " (UTF-8)" : "");
                EXPECT_EQ(indexed, search(searched, query, 40))
                    << c.what << (utf8 ? " (UTF-8) " : " ") << typed;
                const Outcome cached = searchCached(searched, query, 40, index.path(), cache);
                EXPECT_EQ(cached.use, IndexUse::Missing) << c.what << " (kept open)";
                EXPECT_EQ(cached, indexed) << c.what << " (kept open) " << typed;
            }
        }
    }
}

// Two words that each lie in one line of twenty but together in one of some four hundred: the
// bound of their candidates is the rarer one's lines, which would cost more than a full read,
// but the lines they share are few, and the index answers.
TEST(SearchIndexPlan, WordsCommonAloneButRareTogetherAreAnsweredFromTheIndex) {
    std::string text = "\r\nVolume:    V\r\n";
    for (int i = 0; i < 100000; ++i) {
        if (i % 1000 == 0) text += "Directory: \\d" + std::to_string(i / 1000) + "\\\r\n\r\n";
        std::string name = "file" + std::to_string(i);
        if (i % 20 == 0) name += " alpha";
        if (i % 21 == 0) name += " bravo";
        text += test::fileLine(name) + "\r\n";
    }
    IndexFolder index;
    const QString listing = index.listings().write("l.txt", text);
    ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
    const auto run = [&](const char* typed, int desired) {
        std::atomic<bool> stop = false;
        Outcome out;
        FakeProgress progress;
        ScanTuning tuning{1, 0, nullptr};  // the choice of the plan, as the program makes it
        tuning.indexFolder = index.path();
        SearchContext ctx{stop,       out.found, progress.sink, progress, CodePage::defaultPage(),
                          usLocale(), tuning};
        out.use = SearchListing(ctx, test::typedQuery(typed), listing, desired, out.lines,
                                HitSource::Main)
                      .index;
        return out;
    };
    const Outcome both = run("alpha bravo", 50);
    EXPECT_EQ(both.use, IndexUse::Answered);
    EXPECT_EQ(both.found, 239);  // the lines of 420 times i
    EXPECT_EQ(run("alpha bravo", 40).use, IndexUse::NotNarrowing) << "either word: 9,524 lines";
}

// The sums that pages are checked by: the same with the processor's crc32 instruction as
// without (an index written by one build is read by the other), and changed by any one bit
// flipped or any byte added.
TEST(SearchIndexFormat, ChecksumsAgreeEitherWayAndSeeEveryBitFlipped) {
    std::mt19937 rng(11);
    std::string bytes(1100, '\0');
    for (char& c : bytes) c = char(rng());
    for (const std::size_t n : {0, 1, 7, 8, 31, 32, 33, 63, 100, 1023, 1024, 1100})
        for (const std::uint64_t seed : {0ull, 1ull, 0xfedcba9876543210ull})
            EXPECT_EQ(search_index::checksumOf(bytes.data(), n, seed),
                      search_index::checksumOfPortably(bytes.data(), n, seed))
                << n << " bytes, seed " << seed;
    for (const std::size_t n : {std::size_t(40), std::size_t(1024)}) {
        std::string page = bytes.substr(0, n);
        const std::uint64_t sum = search_index::checksumOf(page.data(), n);
        for (std::size_t bit = 0; bit < 8 * n; ++bit) {
            page[bit / 8] ^= char(1 << (bit % 8));
            ASSERT_NE(search_index::checksumOf(page.data(), n), sum) << "bit " << bit;
            ASSERT_EQ(search_index::checksumOfPortably(page.data(), n),
                      search_index::checksumOf(page.data(), n));
            page[bit / 8] ^= char(1 << (bit % 8));
        }
        page.push_back('\0');
        EXPECT_NE(search_index::checksumOf(page.data(), n + 1), sum) << "a zero byte added";
    }
}

// Indexes kept open between searches: the same one handed out while it is fresh, a new one
// once the index is rebuilt, and no more of them than the cache holds.
TEST(SearchIndexCache, AnIndexKeptOpenServesTheNextSearchesWhileItIsFresh) {
    IndexFolder index;
    std::mt19937 rng(9);
    const QString listing = index.listings().write("l.txt", test::randomUtf8Listing(rng, 30000));
    ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
    const auto cache = std::make_shared<search_index::IndexCache>(2);
    const auto stampOf = [](const QString& path) {
        struct stat st;
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return FileStamp::of(st);
    };
    const auto open = [&] {
        return cache->open(index.indexOf(listing), stampOf(listing), search_index::TextKind::Utf8);
    };
    const std::shared_ptr<const search_index::SearchIndex> first = open();
    ASSERT_TRUE(first);
    EXPECT_EQ(open(), first);
    EXPECT_FALSE(
        cache->open(index.indexOf(listing), stampOf(listing), search_index::TextKind::CodePage))
        << "an index of another kind of listing";
    for (const char* typed : {"jazz", "\xD0\xB6\xD0\xB0\xD0\xB7", "\xEF\xBF\xBD z"}) {
        const SearchQuery query = test::typedQuery(typed);
        for (int again = 0; again < 2; ++again) {
            const Outcome cached = searchCached(listing, query, 1, index.path(), cache);
            EXPECT_EQ(cached.use, IndexUse::Answered);
            EXPECT_EQ(cached, search(listing, query, 1)) << typed;
        }
    }
    // Rebuilt (a new file renamed over the old): the new one, and the old stays usable by
    // whoever still holds it.
    ASSERT_TRUE(
        test::setModified(index.indexOf(listing), QDateTime::currentDateTime().addSecs(-7200)));
    ASSERT_EQ(index.build(listing).outcome, search_index::BuildResult::Outcome::Built);
    const std::shared_ptr<const search_index::SearchIndex> rebuilt = open();
    ASSERT_TRUE(rebuilt);
    EXPECT_NE(rebuilt, first);
    const auto runs = first->candidates({"jazz"}, 1);
    ASSERT_TRUE(runs);
    EXPECT_EQ(runs->size(), rebuilt->candidates({"jazz"}, 1)->size());
    // Removed: none.
    ASSERT_TRUE(QFile::remove(index.indexOf(listing)));
    EXPECT_FALSE(open());
    EXPECT_EQ(cache->size(), 0u);
    // No more than its capacity, the least recently used dropped first.
    std::vector<QString> listings;
    for (int i = 0; i < 3; ++i) {
        listings.push_back(index.listings().write(QStringLiteral("m%1.txt").arg(i),
                                                  test::randomListing(rng, 3000)));
        ASSERT_EQ(index.build(listings.back()).outcome, search_index::BuildResult::Outcome::Built);
    }
    const auto openAt = [&](int i) {
        return cache->open(index.indexOf(listings[i]), stampOf(listings[i]),
                           search_index::TextKind::CodePage);
    };
    const auto zero = openAt(0);
    const auto one = openAt(1);
    EXPECT_EQ(openAt(0), zero);
    ASSERT_TRUE(openAt(2));
    EXPECT_EQ(cache->size(), 2u);
    EXPECT_EQ(openAt(0), zero) << "the one used last was dropped";
    EXPECT_NE(openAt(1), one) << "the one used least recently was kept";
}

// The mark is no part of the first line: a file line or a volume line right after it is
// placed and read as the full read reads it.
TEST(SearchIndexBuild, AUtf8ListingIsIndexedFromTheByteAfterItsMark) {
    IndexFolder index;
    for (const std::string& first :
         {utf8FileLine("jazz first"),
          std::string("Volume:    jazz disc\r\n") + utf8FileLine("jazz second")}) {
        const QString listing = index.listings().write(
            "u.txt", std::string(utf8::kMark) + first + utf8FileLine("blues"));
        const search_index::BuildResult built = index.build(listing);
        ASSERT_EQ(built.outcome, search_index::BuildResult::Outcome::Built);
        const Outcome indexed = search(listing, test::typedQuery("jazz"), 50, index.path());
        EXPECT_EQ(indexed.use, IndexUse::Answered);
        ASSERT_EQ(indexed.hits.size(), 1u);
        EXPECT_EQ(indexed, search(listing, test::typedQuery("jazz"), 50));
    }
}

// However many threads read the listing, wherever its parts are cut and in whatever chunks the
// index is made and written, the index is the bytes of the one that one thread builds.
TEST(SearchIndexBuild, ThreadsBuildTheIndexOfOneThread) {
    std::mt19937 rng(41);
    IndexFolder index;
    const auto indexBytes = [&](const QString& listing, unsigned threads) {
        search_index::BuildOptions options;
        options.threads = threads;
        options.minPartBytes = 1;  // cut even a small listing into that many parts
        // Chunks of a page and more, so that they cut through sections and through lists.
        if (threads > 1) options.writeChunkBytes = std::int64_t(threads) * 1024;
        const QString at = index.indexOf(listing) + QString::number(threads);
        const search_index::BuildResult r =
            search_index::buildIndexFile(listing, at, CodePage::defaultPage(), nullptr, options);
        EXPECT_EQ(r.outcome, search_index::BuildResult::Outcome::Built) << r.error.toStdString();
        QFile file(at);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        return file.readAll();
    };
    const auto withEnds = [](std::string text, const char* end) {
        std::string out;
        for (std::size_t at = 0, crlf;
             (crlf = text.find("\r\n", at)) != std::string::npos || at < text.size();) {
            if (crlf == std::string::npos) {
                out.append(text, at);
                break;
            }
            out.append(text, at, crlf - at).append(end);
            at = crlf + 2;
        }
        return out;
    };
    std::vector<std::string> listings;
    for (int round = 0; round < 4; ++round) {
        listings.push_back(test::randomListing(rng, 2000 + rng() % 30000));
        listings.push_back(test::randomUtf8Listing(rng, 2000 + rng() % 30000));
    }
    listings.push_back(withEnds(test::randomListing(rng, 20000), "\n"));
    listings.push_back(withEnds(test::randomListing(rng, 20000), "\r"));  // no LF to cut at
    listings.push_back(withEnds(test::randomListing(rng, 20000), "\n\r"));
    // The same folder again in a later part, a volume without a folder, a line longer than what
    // is kept, and no end to the last line.
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += (i % 3 == 0 ? "Volume:  disc\r\n" : "") +
                    std::string("Directory: \\jazz\\\r\n") +
                    test::fileLine("jazz " + std::to_string(i)) +
                    std::string(i % 7 == 0 ? 9000 : 0, 'z') + "\r\n";
    listings.push_back(repeated + test::fileLine("last"));
    listings.push_back("");
    for (const std::string& text : listings) {
        const QString listing = index.listings().write("t.txt", text);
        const QByteArray one = indexBytes(listing, 1);
        ASSERT_FALSE(one.isEmpty());
        for (const unsigned threads : {2u, 3u, 7u, 64u})
            ASSERT_EQ(indexBytes(listing, threads), one)
                << threads << " threads, listing of " << text.size() << " bytes";
    }
}

// A stop request ends the build on every thread and leaves no index.
TEST(SearchIndexBuild, AStopLeavesNoIndex) {
    std::mt19937 rng(5);
    IndexFolder index;
    const QString listing = index.listings().write("l.txt", test::randomListing(rng, 200000));
    const std::atomic<bool> stop{true};
    for (const unsigned threads : {1u, 4u}) {
        search_index::BuildOptions options;
        options.threads = threads;
        options.minPartBytes = 1;
        const search_index::BuildResult r = search_index::buildIndexFile(
            listing, index.indexOf(listing), CodePage::defaultPage(), &stop, options);
        EXPECT_EQ(r.outcome, search_index::BuildResult::Outcome::Stopped) << threads;
        EXPECT_FALSE(QFile::exists(index.indexOf(listing)));
    }
}

// Wherever a stop request comes, while the listing is read, its lines placed or the index
// written, the build ends there and leaves no index and no temporary file.
TEST(SearchIndexBuild, AStopAtAnyPauseLeavesNoIndex) {
    std::mt19937 rng(8);
    IndexFolder index;
    const QString listing = index.listings().write("l.txt", test::randomListing(rng, 20000));
    const QString at = index.indexOf(listing);
    std::atomic<bool> stop{false};
    int pauses = 0, stopAt = 0;
    search_index::BuildOptions options;
    options.threads = 1;
    options.writeChunkBytes = 4096;  // a pause before each chunk of the index
    options.pause = [&] {
        if (++pauses == stopAt) stop = true;
    };
    ASSERT_EQ(
        search_index::buildIndexFile(listing, at, CodePage::defaultPage(), &stop, options).outcome,
        search_index::BuildResult::Outcome::Built);
    const int all = pauses;
    ASSERT_GT(all, 20);
    ASSERT_TRUE(QFile::remove(at));
    for (stopAt = 1; stopAt <= all; stopAt += std::max(1, all / 40)) {
        pauses = 0;
        stop = false;
        const search_index::BuildResult r =
            search_index::buildIndexFile(listing, at, CodePage::defaultPage(), &stop, options);
        EXPECT_EQ(r.outcome, search_index::BuildResult::Outcome::Stopped)
            << "stop at pause " << stopAt << " of " << all;
        EXPECT_FALSE(QFile::exists(at)) << "stop at pause " << stopAt;
        EXPECT_EQ(QDir(index.path()).entryList(QDir::Files), QStringList())
            << "stop at pause " << stopAt;
    }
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
