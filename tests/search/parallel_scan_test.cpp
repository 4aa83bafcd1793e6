/*
 * Checks that a listing cut into chunks and searched by several threads gives the same rows, in
 * the same order, and the same counters as one thread. The comparing tests write a listing to
 * disk, take the one-thread outcome as the expected one, and repeat the search with other thread
 * counts and with chunk sizes down to a few bytes. Scan runs a search against a fake view and
 * packs what came out into an Outcome, which compares and prints as a whole. Further tests cover
 * rows turned into text by the workers, a file cut short while it is read, and a stop in mid-file.
 */
#include "search/parallel_scan.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QFile>
#include <mutex>
#include <random>

#include "listing/listing_format.h"
#include "search/hit_row_format.h"
#include "support/search_fixture.h"

namespace brindle {
namespace {

using test::FakeProgress;
using test::fileLine;
using test::ListingFolder;
using test::usLocale;

// What one search of a file gives: every hit row with all its columns, and both counters.
struct Outcome {
    std::vector<std::string> rows;
    std::int64_t filesSearched = 0;
    std::int64_t itemsFound = 0;
    // The counters as the view was last told them, which may differ from the real ones if a final
    // update is left out.
    std::int64_t shownFound = 0, shownSearched = 0;
    // Compares the members in turn, so the order of the rows counts, and a member added later is
    // compared as well.
    bool operator==(const Outcome&) const = default;
};

// The test framework prints an Outcome with this when a comparison fails. At most five rows are
// shown, since a listing can give thousands.
std::ostream& operator<<(std::ostream& os, const Outcome& o) {
    os << o.rows.size() << " rows, " << o.filesSearched << " file lines, " << o.itemsFound
       << " found, shown " << o.shownFound << "/" << o.shownSearched;
    for (std::size_t i = 0; i < o.rows.size() && i < 5; ++i) os << "\n  " << o.rows[i];
    return os;
}

// The state of one run. The counters and the view outlive a call to search(), so a second file
// searched with the same object counts on from the first. Comparisons of a single file therefore
// use a fresh Scan each time.
struct Scan {
    std::atomic<bool> stop = false;
    std::int64_t itemsFound = 0;
    FakeProgress view;
    std::int64_t filesSearched = 0;

    Outcome search(const QString& path, std::string_view query, int desired, int threads,
                   std::size_t chunk = 0, ScanMode mode = ScanMode::Fastest) {
        return search(path, test::codePageQuery(query), desired, threads, chunk, mode);
    }
    // A chunk of 0 leaves the size to the scan's default. The outcome is read from the members
    // after the search, so it includes what earlier searches of this run counted.
    Outcome search(const QString& path, const SearchQuery& query, int desired, int threads,
                   std::size_t chunk = 0, ScanMode mode = ScanMode::Fastest) {
        const ScanTuning tuning{threads, chunk, nullptr};
        // The context refers to stop and itemsFound rather than copying them: a stop set from the
        // view's callback reaches the running search, and the count is found in the member
        // afterwards.
        SearchContext ctx{stop,       itemsFound, view.sink, view, CodePage::defaultPage(),
                          usLocale(), tuning};
        const SearchListingResult r =
            SearchListingWith(ctx, query, path, desired, filesSearched, HitSource::Offline, mode);
        EXPECT_TRUE(r.ok) << r.error.toStdString();
        Outcome o;
        // The date goes in as its seconds and the source as its number, so differences that a
        // formatted row might hide still show.
        for (const auto& h : view.sink.hits)
            o.rows.push_back(h.volume + "|" + h.folder + "|" + h.name + "|" +
                             std::to_string(h.score) + "|" + std::to_string(h.size) + "|" +
                             std::to_string(h.date.secs) + "|" + std::to_string(int(h.source)));
        o.filesSearched = filesSearched;
        o.itemsFound = itemsFound;
        o.shownFound = view.found;
        // -1 tells a view that was never given a number from one that was given 0.
        o.shownSearched = view.searched.empty() ? -1 : view.searched.back();
        return o;
    }
};

Outcome oneThread(const QString& path, std::string_view query, int desired) {
    return Scan().search(path, query, desired, 1);
}

TEST(ParallelScan, RandomListingsGiveTheOneThreadResult) {
    // A fixed seed gives the same listings on each run, so a failure can be repeated from the
    // round, query and sizes in its message.
    std::mt19937 rng(13);
    ListingFolder folder;
    for (int round = 0; round < 6; ++round) {
        const QString path = folder.write("r.txt", test::randomListing(rng, 3000 + rng() % 9000));
        for (const std::string& query : test::randomListingQueries()) {
            for (const int desired : {0, 49, 70}) {
                const Outcome expected = oneThread(path, query, desired);
                for (const int threads : {2, 3, 8}) {
                    // A chunk of 5 bytes is shorter than the marker "Directory:", so markers and
                    // lines are cut by chunk edges, often more than once.
                    for (const std::size_t chunk :
                         {std::size_t(5), std::size_t(97), std::size_t(1000), std::size_t(4096)}) {
                        ASSERT_EQ(Scan().search(path, query, desired, threads, chunk), expected)
                            << "round " << round << " query " << query << " desired " << desired
                            << " threads " << threads << " chunk " << chunk;
                    }
                }
                // The expected outcome came from the fastest mode, so this also holds the two
                // modes to the same result.
                ASSERT_EQ(Scan().search(path, query, desired, 3, 61, ScanMode::LineByLine),
                          expected)
                    << "line by line, round " << round << " query " << query;
            }
        }
    }
}

TEST(ParallelScan, RandomUtf8ListingsGiveTheOneThreadResult) {
    // The mark ahead of the first block, chunks that cut characters, and both encodings in one
    // run of counters.
    std::mt19937 rng(29);
    ListingFolder folder;
    for (int round = 0; round < 4; ++round) {
        const QString path =
            folder.write("u.txt", test::randomUtf8Listing(rng, 3000 + rng() % 9000));
        const QString eight = folder.write("e.txt", test::randomListing(rng, 2000));
        for (const std::string& typed : test::randomUtf8ListingQueries()) {
            const SearchQuery query = test::typedQuery(typed.c_str());
            for (const int desired : {0, 70}) {
                // Both files go through one Scan, the code page listing first. The outcome of the
                // second then carries the counters of both, and the threaded run below must search
                // them in the same order to match.
                Scan one;
                one.search(eight, query, desired, 1);
                const Outcome expected = one.search(path, query, desired, 1);
                for (const int threads : {2, 8}) {
                    // Characters beyond ASCII take two to four bytes in UTF-8, so chunks of one
                    // byte cut each of them.
                    for (const std::size_t chunk : {std::size_t(1), std::size_t(2), std::size_t(5),
                                                    std::size_t(97), std::size_t(1000)}) {
                        Scan many;
                        many.search(eight, query, desired, threads, chunk);
                        ASSERT_EQ(many.search(path, query, desired, threads, chunk), expected)
                            << "round " << round << " query " << typed << " desired " << desired
                            << " threads " << threads << " chunk " << chunk;
                    }
                }
            }
        }
    }
}

// A sink that prints rows, as brindle-cli's does: the workers gather the rows' text.
class RowTextSink : public HitSink {
public:
    RowTextSink() : writer_(CodePage::defaultPage(), usLocale()) {}
    // Holds for the hits that follow, until the next call. The source is left unused, since the
    // printed rows have no column for it.
    void directory(std::string_view volume, std::string_view folder, HitSource,
                   const CodePage& page) override {
        writer_.setDirectory(volume, folder, page);
    }
    // Grows the text by the room the writer asks for, lets it write in place, then cuts the text
    // back to the end that write() returns. The pointer is taken after the first resize because
    // growing may move the buffer.
    void hit(const Hit& hit) override {
        const std::size_t at = text.size();
        text.resize(at + writer_.room(hit.name.size()));
        text.resize(std::size_t(writer_.write(text.data() + at, hit) - text.data()));
    }
    // The writer makes its date column from the hit's date text, so this sink can do without
    // parsed dates.
    bool wantsDates() const override { return false; }
    // A new object for each call, so that workers do not share one. It has the code page and
    // locale of writer_, without which its rows could differ from those written here.
    std::unique_ptr<HitSink> gatherer() const override {
        return std::make_unique<PrintedRows>(CodePage::defaultPage(), usLocale());
    }
    // The cast holds because gatherer() makes nothing but PrintedRows. Clearing them after the
    // copy keeps their text from being added again if the same object is filled and taken once
    // more.
    void take(HitSink& gathered) override {
        auto& rows = static_cast<PrintedRows&>(gathered);
        text.append(rows.text());
        rows.clear();
    }
    std::string text;

private:
    HitRowWriter writer_;
};

std::string printedRows(const QString& path, std::string_view query, int desired, int threads,
                        std::size_t chunk) {
    std::atomic<bool> stop = false;
    std::int64_t found = 0, lines = 0;
    RowTextSink sink;
    test::FakeProgress progress;
    const ScanTuning tuning{threads, chunk, nullptr};
    SearchContext ctx{stop, found, sink, progress, CodePage::defaultPage(), usLocale(), tuning};
    EXPECT_TRUE(
        SearchListing(ctx, test::codePageQuery(query), path, desired, lines, HitSource::Main).ok);
    // The counters are joined to the text, so that one string comparison covers rows and counts.
    return sink.text + "|" + std::to_string(found) + "|" + std::to_string(lines);
}

TEST(ParallelScan, RowsMadeByTheWorkersAreTheOneThreadRows) {
    std::mt19937 rng(17);
    ListingFolder folder;
    for (int round = 0; round < 4; ++round) {
        const QString path = folder.write("r.txt", test::randomListing(rng, 3000 + rng() % 9000));
        for (const std::string& query : test::randomListingQueries()) {
            const std::string expected = printedRows(path, query, 0, 1, 0);
            for (const int threads : {2, 8})
                for (const std::size_t chunk :
                     {std::size_t(7), std::size_t(300), std::size_t(2000)})
                    ASSERT_EQ(printedRows(path, query, 0, threads, chunk), expected)
                        << "round " << round << " query " << query << " threads " << threads
                        << " chunk " << chunk;
        }
    }
}

// A chunk edge before every byte of a small listing that holds every kind of line and line
// end: each chunk size up to the file's length puts edges at its multiples, so that every
// line, CR LF and marker line begins a chunk, ends one or is cut by one at some size.
TEST(ParallelScan, ChunkEdgesAtEveryKindOfLine) {
    // Line ends of several kinds are mixed on purpose: CR LF, a lone LF, a lone CR, two CRs before
    // an LF, and none at the end of the file.
    const std::string text =
        "Volume:    Music Disk\r\n"
        "Directory: \\Music\\Jazz\\\r\n"
        "\r\n"
        "<DIR> Live\r\n"
        "\r\n" +
        fileLine("jazz live.mp3") + "\r\n" + fileLine("notes.txt") +
        "\r"  // a lone CR
        "live at the club\n"
        "---------------\n"
        "Volume: Backup Volume: 2\r\n"  // twice the marker
        "jazz Volume: and Directory: on one line\r\n"
        "Directory: \\Photos\\jazz\\\n" +
        fileLine("sunset.jpg") + "\r\n" + std::string(150, 'j') +
        " live\r\n"  // longer than many chunks
        "\r\r\n\n"
        "Directory: \\Live\\\r\n"
        "last line without an end, jazz";
    ListingFolder folder;
    const QString path = folder.write("edges.txt", text);
    for (const std::string query : {"jazz", "jazz live", " ", "live jazz"}) {
        for (const int desired : {0, 70}) {
            const Outcome expected = oneThread(path, query, desired);
            // Without a hit the comparisons below would only match empty results.
            ASSERT_GT(expected.rows.size(), 0u);
            for (const int threads : {2, 3, 8}) {
                // The last two sizes hold the whole file in one chunk; the first, 1, puts an edge
                // between any two bytes.
                for (std::size_t chunk = 1; chunk <= text.size() + 1; ++chunk) {
                    ASSERT_EQ(Scan().search(path, query, desired, threads, chunk), expected)
                        << "query '" << query << "' desired " << desired << " threads " << threads
                        << " chunk " << chunk;
                }
            }
        }
    }
}

TEST(ParallelScan, LargeListingAtTheDefaultChunkSize) {
    // Many chunks, more than the threads have buffers for, so that buffers are reused; folders
    // of every size, some longer than a chunk.
    std::mt19937 rng(3);
    std::string text;
    // The odd 777 bytes make the text run past the 24th chunk, so there are at least 25 at the
    // default size.
    while (text.size() < 24 * kDefaultChunkBytes + 777) {
        if (rng() % 9 == 0) text += "\r\nVolume:    Disc " + std::to_string(rng() % 4) + "\r\n";
        // About one folder in seven has the searched word in its own name, so its files can match
        // through a directory line that may lie in an earlier chunk.
        text += "Directory: \\dir" + std::to_string(rng() % 500) + (rng() % 7 ? "\\" : "\\jazz\\");
        text += rng() % 3 ? "\r\n" : "\n";
        // About one folder in fifty gets 5000 files and the others 0 to 39, so some have no file
        // at all.
        for (int n = rng() % 50 == 0 ? 5000 : int(rng() % 40); n > 0; --n)
            text += fileLine((rng() % 5 ? "track " : "jazz ") + std::to_string(rng() % 100000),
                             rng() % 2000000000u) +
                    "\r\n";
    }
    ListingFolder folder;
    const QString path = folder.write("big.txt", text);
    for (const int desired : {0, 70}) {
        const Outcome expected = oneThread(path, "jazz", desired);
        for (const int threads : {2, 3, 8}) {
            EXPECT_EQ(Scan().search(path, "jazz", desired, threads), expected)
                << "desired " << desired << " threads " << threads;
        }
    }
}

// Only the first 64 KiB of a line count: a marker past them changes nothing, for a line that a
// chunk holds whole as for one cut by chunk edges.
TEST(ParallelScan, MarkersPastTheKeptPartOfALongLineCountForNothing) {
    std::string text = "Volume:    Disc\r\nDirectory: \\jazz\\\r\n";
    for (int i = 0; i < 3000; ++i) text += fileLine("live " + std::to_string(i)) + "\r\n";
    for (const char* marker : {"Directory: \\other\\", "Volume: other"}) {
        // The x's and " jazz" fill the kept length exactly: kKeptLineLength - 5 plus 5. The marker
        // starts one space later, wholly past the kept part.
        text += std::string(listing::kKeptLineLength - 5, 'x') + " jazz " + marker + "\r\n";
        for (int i = 0; i < 3000; ++i) text += fileLine("live " + std::to_string(i)) + "\r\n";
    }
    ListingFolder folder;
    const QString path = folder.write("long.txt", text);
    const Outcome expected = oneThread(path, "jazz live", 70);
    // Three runs of 3000 files, with "live" in the name and "jazz" in the folder. Had "Directory:
    // \other\" counted, the files after it would have lost "jazz" and the total would be lower.
    ASSERT_EQ(expected.itemsFound, 9000);
    // The long lines exceed 65536 bytes, so chunks of 50000 are bound to cut them, while one of
    // 150001 can hold such a line whole.
    for (const std::size_t chunk : {std::size_t(0), std::size_t(50000), std::size_t(150001)})
        EXPECT_EQ(Scan().search(path, "jazz live", 70, 3, chunk), expected) << chunk;
}

// Cuts the listing short as the first worker begins, before any of them has read a byte, so
// that each meets the cut in its mapped block.
class CuttingSink : public test::RecordingSink {
public:
    explicit CuttingSink(QString path) : path_(std::move(path)) {}
    std::unique_ptr<HitSink> gatherer() const override {
        // Several workers may ask for a gatherer at once, but the file is cut a single time.
        // Touching a mapped page that lies wholly past the new end raises SIGBUS, which is the
        // fault the scan has to recover from.
        std::call_once(once_, [&] { ::truncate(QFile::encodeName(path_).constData(), 1000); });
        // With no gatherer the hits still arrive in this sink, as the count after the second
        // search shows.
        return nullptr;
    }

private:
    QString path_;
    // Mutable because gatherer() is const. The flag belongs to the sink, so the new sink of each
    // round cuts its file again.
    mutable std::once_flag once_;
};

TEST(ParallelScan, ListingCutShortUnderAMappedBlockIsRecoveredOnItsWorker) {
    std::vector<std::string> lines{"Volume:    V", "Directory: \\d\\"};
    for (int i = 0; i < 60000; ++i) lines.push_back(fileLine("jazz" + std::to_string(i)));
    ListingFolder folder;
    const QString next = folder.writeLines("next.txt", lines);
    for (const int threads : {2, 8}) {
        // Written anew in each round, since the round before left it at 1000 bytes.
        const QString path = folder.writeLines("cut.txt", lines);  // 6 MB, 6 blocks
        CuttingSink sink(path);
        FakeProgress progress;
        std::atomic<bool> stop = false;
        std::int64_t found = 0, searched = 0;
        ScanStats stats;
        SearchContext ctx{
            stop, found, sink, progress, CodePage::defaultPage(), usLocale(), {threads, 0, &stats}};
        const SearchListingResult r =
            SearchListing(ctx, test::codePageQuery("jazz"), path, 0, searched, HitSource::Main);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, "The listing file changed while it was read: " + path);
        // How many workers meet the cut depends on timing, so one fault is enough.
        EXPECT_GE(stats.faultsRecovered, 1) << threads;
        // The failed file leaves nothing behind, neither hits nor counted lines, although its
        // first 1000 bytes were still there to read.
        EXPECT_TRUE(sink.hits.empty());
        EXPECT_EQ(searched, 0);
        // The workers go on to serve the next file.
        EXPECT_TRUE(
            SearchListing(ctx, test::codePageQuery("jazz"), next, 0, searched, HitSource::Main).ok);
        // Exactly the lines of next.txt, with no late row from the file that failed.
        EXPECT_EQ(sink.hits.size(), 60000u);
    }
}

TEST(ParallelScan, StopEndsTheFileAtAChunkEdge) {
    std::vector<std::string> lines{"Volume:    V", "Directory: \\d\\"};
    for (int i = 0; i < 3000; ++i) lines.push_back(fileLine("jazz" + std::to_string(i)));
    ListingFolder folder;
    const QString big = folder.writeLines("big.txt", lines);
    const QString next = folder.writeLines("next.txt", {"Directory: \\e\\", fileLine("jazz")});
    const Outcome whole = oneThread(big, "jazz", 0);

    Scan run;
    // The stop comes from the view's yield callback, so it is raised while the search is under way
    // and not before it.
    run.view.onYield = [&] { run.stop = true; };
    const Outcome stopped = run.search(big, "jazz", 0, 4, 4096);
    // The search takes the request back once it has obeyed it; otherwise the next file would end
    // at once.
    EXPECT_FALSE(run.stop);
    EXPECT_GT(stopped.filesSearched, 0);
    EXPECT_LT(stopped.filesSearched, 3000);
    // The hits are those of the lines searched, and the counters shown say so.
    ASSERT_EQ(stopped.itemsFound, stopped.filesSearched);
    // The rows must be the beginning of the full result: a chunk finished early by another worker
    // must not appear after a gap.
    EXPECT_EQ(stopped.rows, std::vector<std::string>(whole.rows.begin(),
                                                     whole.rows.begin() + stopped.itemsFound));
    EXPECT_EQ(stopped.shownFound, stopped.itemsFound);
    EXPECT_EQ(stopped.shownSearched, stopped.filesSearched);

    // The next file of the run is searched whole.
    run.view.onYield = nullptr;
    const Outcome after = run.search(next, "jazz", 0, 4, 4096);
    // The file has one file line and it matches, so both counters go up by one from where the
    // stopped search left them.
    EXPECT_EQ(after.filesSearched, stopped.filesSearched + 1);
    EXPECT_EQ(after.itemsFound, stopped.itemsFound + 1);
}

}  // namespace
}  // namespace brindle
