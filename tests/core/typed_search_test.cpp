#include "core/typed_search.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <functional>
#include <future>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "platform/code_page.h"
#include "support/scratch_files.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::fileLine;
using test::ListingFolder;

// Builds the index of listing in folder as the window's keeper does; false when that took more
// than 30 s.
bool buildIndex(const QString& folder, const QString& listing) {
    IndexKeeper keeper(folder, CodePage::defaultPage());
    std::promise<void> built;
    keeper.setBuiltHook([&](const QString&) { built.set_value(); });
    keeper.request(listing);
    return built.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

struct NarrowCase {
    const char* query;  // lower-cased
    int desiredMatch;
    bool narrows;
};

void PrintTo(const NarrowCase& c, std::ostream* os) {
    *os << '"' << c.query << "\" at " << c.desiredMatch;
}

class IndexCanNarrow : public ::testing::TestWithParam<NarrowCase> {};

// Words shorter than three bytes occur everywhere for an index: a query narrows when a hit
// needs more words than it has of those.
TEST_P(IndexCanNarrow, WhenAHitNeedsALongWord) {
    EXPECT_EQ(indexCanNarrow(GetParam().query, GetParam().desiredMatch), GetParam().narrows);
}

INSTANTIATE_TEST_SUITE_P(
    Queries, IndexCanNarrow,
    ::testing::Values(NarrowCase{"m", 70, false}, NarrowCase{"mo", 70, false},
                      NarrowCase{"moo", 70, true},
                      // The empty word after the space, and "s", are two of two needed.
                      NarrowCase{"moonlight ", 70, true}, NarrowCase{"moonlight s", 70, true},
                      // One of two words is enough at 40: "s" alone makes a hit.
                      NarrowCase{"moonlight s", 40, false},
                      // Two short words of three, and two needed at 50; all three at 70.
                      NarrowCase{"ab cd efg", 50, false}, NarrowCase{"ab cd efg", 70, true},
                      // A score above 100 is never reached: no line can be a hit.
                      NarrowCase{"ab", 100, true}));

// The identity of a listing against the index built from it: any change to the file, its
// replacement or a kind of file that is no listing makes the index not fresh, and a FIFO in
// the listing's place holds nothing up.
struct FreshCase {
    const char* name;
    std::function<void(const QString& listing, const QString& indexFolder)> change;
    bool fresh;
};

void PrintTo(const FreshCase& c, std::ostream* os) { *os << c.name; }

class HasFreshIndex : public ::testing::TestWithParam<FreshCase> {};

TEST_P(HasFreshIndex, OnlyWhileTheListingIsTheOneIndexed) {
    ListingFolder folder;
    const QString index = folder.path("index");
    ASSERT_TRUE(QDir().mkpath(index));
    std::string text = "Volume:    V\r\nDirectory: \\jazz\\\r\n";
    for (int i = 0; i < 50; ++i) text += fileLine("blues " + std::to_string(i)) + "\r\n";
    const QString listing = folder.write("l.txt", text);
    ASSERT_TRUE(buildIndex(index, listing));
    ASSERT_TRUE(hasFreshIndex(index, listing)) << "the index was not built";
    GetParam().change(listing, index);
    EXPECT_TRUE(test::returnsWithoutWaitingOn(
        listing, [&] { EXPECT_EQ(hasFreshIndex(index, listing), GetParam().fresh); }));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, HasFreshIndex,
    ::testing::Values(
        FreshCase{"unchanged", [](const QString&, const QString&) {}, true},
        FreshCase{"appended",
                  [](const QString& l, const QString&) {
                      QFile f(l);
                      ASSERT_TRUE(f.open(QIODevice::Append));
                      f.write("x");
                  },
                  false},
        FreshCase{"touched",
                  [](const QString& l, const QString&) {
                      ASSERT_TRUE(test::setModified(l, QFileInfo(l).lastModified().addSecs(-3600)));
                  },
                  false},
        // As a refresh replaces a listing: a copy beside it (a file of its own while both
        // exist) renamed over it.
        FreshCase{"replaced by a copy",
                  [](const QString& l, const QString&) {
                      ASSERT_TRUE(QFile::copy(l, l + ".tmp"));
                      ASSERT_EQ(::rename(QFile::encodeName(l + ".tmp").constData(),
                                         QFile::encodeName(l).constData()),
                                0);
                  },
                  false},
        FreshCase{"removed", [](const QString& l, const QString&) { QFile::remove(l); }, false},
        FreshCase{"a FIFO in its place",
                  [](const QString& l, const QString&) {
                      ASSERT_TRUE(QFile::remove(l));
                      ASSERT_EQ(::mkfifo(QFile::encodeName(l).constData(), 0600), 0);
                  },
                  false},
        FreshCase{"index spoilt",
                  [](const QString&, const QString& index) {
                      const QStringList files = QDir(index).entryList(QDir::Files);
                      ASSERT_EQ(files.size(), 1);
                      ASSERT_TRUE(test::writeBytes(index + u'/' + files[0], "not an index"));
                  },
                  false},
        FreshCase{"no index folder",
                  [](const QString&, const QString& index) { QDir(index).removeRecursively(); },
                  false}));

// A search started by typing is the Find of the same texts, without writing the desired match
// back, and only where every source has a fresh index.
TEST(TypedSearch, RunsOnlyWhereEverySourceIsIndexed) {
    ListingFolder folder;
    const QString index = folder.path("index");
    ASSERT_TRUE(QDir().mkpath(index));
    const QString main = folder.writeLines(
        "main.txt", {"Volume:    V", "Directory: \\jazz\\", fileLine("blues one")});
    const QString offline = folder.writeLines(
        "off.txt", {"Volume:    W", "Directory: \\soul\\", fileLine("blues two")});
    for (const QString& listing : {main, offline}) ASSERT_TRUE(buildIndex(index, listing));
    AppState state;
    state.LocalFolder = folder.path("") + u'/';
    const CodePage& page = CodePage::defaultPage();
    EXPECT_FALSE(typedSearch(state, "blues", "70", page, index)) << "no source";

    state.TextFile = main;
    state.OfflineLists.rows.append({QStringLiteral("Off"), offline});
    const std::optional<SearchJob> job = typedSearch(state, "Blues", " 49.5abc", page, index);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->query.codePage, "blues");
    EXPECT_EQ(job->desiredMatch, 50);
    ASSERT_EQ(job->sources.size(), 2u);
    EXPECT_EQ(job->sources[0].path, main);
    EXPECT_EQ(job->sources[1].kind, HitSource::Offline);

    EXPECT_FALSE(typedSearch(state, "", "70", page, index)) << "empty query";
    EXPECT_FALSE(typedSearch(state, "bl", "70", page, index)) << "a word that narrows nothing";
    EXPECT_FALSE(typedSearch(state, "blues", "70", page, QString())) << "no index folder";
    state.LocalLocations.rows.append({QStringLiteral("Music"), QStringLiteral("/srv/music/")});
    EXPECT_FALSE(typedSearch(state, "blues", "70", page, index)) << "a local listing missing";
}

}  // namespace
}  // namespace brindle
