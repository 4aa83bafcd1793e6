// Throughput of SearchListing on a generated catalogue, and the memory that HitModel needs a hit.
//
// The catalogue (1,000,000 file lines unless BRINDLE_BENCH_LINES says otherwise) is generated
// once into $BRINDLE_BENCH_DIR (default /tmp/brindle-bench) by brindle-gen-catalogue and reused
// by later runs. The first pass over it pulls it into the page cache; the figures are those of
// a warm cache, as when a user searches the same catalogue a second time.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "hit_list/hit_model.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/block_masks.h"
#include "search/search_listing.h"

extern char** environ;

namespace {

using namespace brindle;

struct Catalogue {
    std::string path;
    std::int64_t bytes = 0;
};
Catalogue g_catalogue;

std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

std::int64_t fileSize(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? std::int64_t(st.st_size) : -1;
}

// Runs the generator (no shell) into a temporary name and renames it, so that an interrupted
// run never leaves a short catalogue behind to be reused.
bool generate(const std::string& lines, const std::string& path,
              const std::vector<std::string>& options = {}) {
    const std::string tmp = path + ".tmp";
    std::vector<std::string> args = {BRINDLE_GEN_CATALOGUE, lines, tmp};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    return std::rename(tmp.c_str(), path.c_str()) == 0;
}

// The kernel holds a file in the page cache in the pieces it was written or read in: a
// catalogue that the generator has just written costs more to read than one read back from
// the disk, by as much as the encodings differ. Each catalogue is dropped from the cache and
// read back once before it is timed, so that all are held alike.
void settleInPageCache(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fdatasync(fd);  // written pages are dropped only once they are on the disk
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    std::vector<char> block(std::size_t(1) << 20);
    while (::read(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
}

bool prepareCatalogue() {
    const std::string dir = envOr("BRINDLE_BENCH_DIR", "/tmp/brindle-bench");
    const std::string lines = envOr("BRINDLE_BENCH_LINES", "1000000");
    ::mkdir(dir.c_str(), 0777);
    g_catalogue.path = dir + "/catalogue-" + lines + ".txt";
    if (fileSize(g_catalogue.path) <= 0) {
        std::fprintf(stderr, "Generating %s ...\n", g_catalogue.path.c_str());
        if (!generate(lines, g_catalogue.path)) {
            std::fprintf(stderr, "Could not generate %s\n", g_catalogue.path.c_str());
            return false;
        }
    }
    g_catalogue.bytes = fileSize(g_catalogue.path);
    settleInPageCache(g_catalogue.path);
    return g_catalogue.bytes > 0;
}

// The same catalogue as a UTF-8 listing, and with 30% of its names in other scripts, generated
// beside it on first use.
std::string utf8Catalogue(bool nonAscii) {
    const std::string lines = envOr("BRINDLE_BENCH_LINES", "1000000");
    const std::string path = envOr("BRINDLE_BENCH_DIR", "/tmp/brindle-bench") + "/catalogue-" +
                             lines + (nonAscii ? "-utf8-30.txt" : "-utf8.txt");
    if (fileSize(path) <= 0) {
        std::vector<std::string> options = {"--utf8"};
        if (nonAscii) options.insert(options.end(), {"--non-ascii", "30"});
        std::fprintf(stderr, "Generating %s ...\n", path.c_str());
        if (!generate(lines, path, options)) return {};
    }
    static bool settled[2] = {};
    if (!settled[nonAscii]) settleInPageCache(path);
    settled[nonAscii] = true;
    return path;
}

// Takes the hits and forgets them: the search alone is measured.
class CountingSink : public HitSink {
public:
    void directory(std::string_view, std::string_view, HitSource, const CodePage&) override {}
    void hit(const Hit&) override { ++hits; }
    std::int64_t hits = 0;
};

class NullProgress : public SearchProgress {
public:
    void showFound(std::int64_t) override {}
    void showSearched(std::int64_t) override {}
    void yieldToUi() override {}
};

const Locale& locale() {
    static const Locale l = Locale::usEnglish();
    return l;
}

void searchBench(benchmark::State& st, std::string query, int desiredMatch) {
    const CodePage& cp = CodePage::defaultPage();
    const QString path = QString::fromStdString(g_catalogue.path);
    std::int64_t hits = 0, lines = 0;
    for (auto _ : st) {
        std::atomic<bool> stop = false;
        std::int64_t itemsFound = 0;
        CountingSink sink;
        NullProgress progress;
        SearchContext ctx{stop, itemsFound, sink, progress, cp, locale()};
        std::int64_t searched = 0;
        const SearchListingResult r =
            SearchListing(ctx, SearchQuery::of(QString::fromStdString(query), cp), path,
                          desiredMatch, searched, HitSource::Main);
        if (!r.ok) {
            st.SkipWithError(r.error.toStdString().c_str());
            return;
        }
        hits = sink.hits;
        lines = searched;
        benchmark::DoNotOptimize(hits);
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * g_catalogue.bytes);
    st.counters["hits"] = double(hits);
    st.counters["lines"] = double(lines);
    st.counters["lines/s"] =
        benchmark::Counter(double(lines) * double(st.iterations()), benchmark::Counter::kIsRate);
}

// n words of the catalogue's own names, lower-cased: the first n distinct runs of three
// letters or digits or more, so that most of them occur, as when a list of titles is pasted.
std::string catalogueWords(std::size_t n) {
    std::vector<std::string> words;
    std::FILE* f = std::fopen(g_catalogue.path.c_str(), "rb");
    if (!f) return {};
    std::string word;
    for (int c; words.size() < n && (c = std::fgetc(f)) != EOF;) {
        if (std::isalnum(c)) {
            word.push_back(char(std::tolower(c)));
            continue;
        }
        if (word.size() >= 3 && word != "volume" && word != "directory" && word != "bytes" &&
            std::find(words.begin(), words.end(), word) == words.end())
            words.push_back(word);
        word.clear();
    }
    std::fclose(f);
    std::string query;
    for (const std::string& w : words) query += (query.empty() ? "" : " ") + w;
    return query;
}

double secondsOfSearch(const std::string& query, int desiredMatch,
                       const std::string& path = g_catalogue.path, int threads = 1,
                       bool ignoreAccents = false) {
    std::atomic<bool> stop = false;
    std::int64_t itemsFound = 0, searched = 0;
    CountingSink sink;
    NullProgress progress;
    SearchContext ctx{stop,     itemsFound,           sink, progress, CodePage::defaultPage(),
                      locale(), {threads, 0, nullptr}};
    const auto start = std::chrono::steady_clock::now();
    SearchListing(
        ctx, SearchQuery::of(QString::fromStdString(query), CodePage::defaultPage(), ignoreAccents),
        QString::fromStdString(path), desiredMatch, searched, HitSource::Main);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The cost of ignoring accents: each query searched as it is and with accents ignored, in the
// 8-bit catalogue and in its UTF-8 form with 30% of the names in other scripts (accented
// Latin among them), in turn: "8-bit x" and "utf8 x" are the ratios of the fastest passes with
// accents ignored to those without. The search without is the default and pays nothing for
// the option; these ratios are what a user who turns it on pays.
void accentsBench(benchmark::State& st, std::string query, int desiredMatch) {
    const std::string mixed = utf8Catalogue(true);
    if (mixed.empty()) {
        st.SkipWithError("could not generate the UTF-8 catalogue");
        return;
    }
    double eight = 1e9, eightBlind = 1e9, utf8 = 1e9, utf8Blind = 1e9;
    for (auto _ : st) {
        eight = std::min(eight, secondsOfSearch(query, desiredMatch));
        eightBlind =
            std::min(eightBlind, secondsOfSearch(query, desiredMatch, g_catalogue.path, 1, true));
        utf8 = std::min(utf8, secondsOfSearch(query, desiredMatch, mixed));
        utf8Blind = std::min(utf8Blind, secondsOfSearch(query, desiredMatch, mixed, 1, true));
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * g_catalogue.bytes);
    st.counters["8-bit ms"] = eight * 1000;
    st.counters["8-bit x"] = eightBlind / eight;
    st.counters["utf8 ms"] = utf8 * 1000;
    st.counters["utf8 x"] = utf8Blind / utf8;
}

// The catalogue in its 8-bit form against its UTF-8 form and the UTF-8 form with 30% of the
// names in other scripts, each search run on the three in turn so that the machine's drift
// touches all alike: "utf8 x" and "30% x" are the ratios of their fastest passes to the 8-bit
// form's.
void encodingsBench(benchmark::State& st, std::string query, int desiredMatch, int threads) {
    const std::string utf8 = utf8Catalogue(false), mixed = utf8Catalogue(true);
    if (utf8.empty() || mixed.empty()) {
        st.SkipWithError("could not generate the UTF-8 catalogues");
        return;
    }
    double eight = 1e9, same = 1e9, thirty = 1e9;
    for (auto _ : st) {
        eight = std::min(eight, secondsOfSearch(query, desiredMatch, g_catalogue.path, threads));
        same = std::min(same, secondsOfSearch(query, desiredMatch, utf8, threads));
        thirty = std::min(thirty, secondsOfSearch(query, desiredMatch, mixed, threads));
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * g_catalogue.bytes);
    st.counters["threads"] = threads;
    st.counters["8-bit ms"] = eight * 1000;
    st.counters["utf8 x"] = same / eight;
    st.counters["30% x"] = thirty / eight;
}

// A query of many words against the two-word query "moonlight sonata" --match 50, timed in the
// same run: "x 2 words" is the ratio of their fastest passes.
void manyWordsBench(benchmark::State& st, std::size_t words, int desiredMatch) {
    const std::string query = catalogueWords(words);
    double fastest = 1e9;
    for (auto _ : st) fastest = std::min(fastest, secondsOfSearch(query, desiredMatch));
    double reference = 1e9;
    for (int i = 0; i < 5; ++i)
        reference = std::min(reference, secondsOfSearch("moonlight sonata", 50));
    st.SetBytesProcessed(std::int64_t(st.iterations()) * g_catalogue.bytes);
    st.counters["words"] = double(cutQueryWords(query).size());
    st.counters["x 2 words"] = fastest / reference;
}

// Every file line of the catalogue as a hit, recorded once and replayed into HitModel.
struct RecordedHits {
    struct Dir {
        std::string volume, folder;
        std::size_t firstHit;
    };
    std::vector<Dir> dirs;
    std::vector<std::string> names;
    std::vector<Hit> hits;  // names point into `names` once recording ends
    std::int64_t nameBytes = 0;
};

class RecordingSink : public HitSink {
public:
    explicit RecordingSink(RecordedHits& r, std::size_t limit) : r_(r), limit_(limit) {}
    void directory(std::string_view volume, std::string_view folder, HitSource,
                   const CodePage&) override {
        r_.dirs.push_back({std::string(volume), std::string(folder), r_.hits.size()});
    }
    void hit(const Hit& hit) override {
        if (r_.hits.size() >= limit_) return;
        r_.names.emplace_back(hit.name);
        r_.hits.push_back(hit);
        r_.nameBytes += std::int64_t(hit.name.size());
    }

private:
    RecordedHits& r_;
    std::size_t limit_;
};

const RecordedHits& recordedHits() {
    static RecordedHits r = [] {
        RecordedHits rec;
        constexpr std::size_t kHits = 1000000;
        rec.names.reserve(kHits);
        rec.hits.reserve(kHits);
        std::atomic<bool> stop = false;
        std::int64_t itemsFound = 0;
        RecordingSink sink(rec, kHits);
        NullProgress progress;
        SearchContext ctx{stop, itemsFound, sink, progress, CodePage::defaultPage(), locale()};
        std::int64_t searched = 0;
        // A single space is one empty word: every file line is a hit.
        SearchListing(ctx, SearchQuery::of(u" ", CodePage::defaultPage()),
                      QString::fromStdString(g_catalogue.path), 1, searched, HitSource::Main);
        for (std::size_t i = 0; i < rec.hits.size(); ++i) rec.hits[i].name = rec.names[i];
        return rec;
    }();
    return r;
}

void hitModelBench(benchmark::State& st) {
    const RecordedHits& rec = recordedHits();
    std::size_t used = 0;
    for (auto _ : st) {
        HitModel model(CodePage::defaultPage(), locale());
        std::size_t d = 0;
        for (std::size_t i = 0; i < rec.hits.size(); ++i) {
            while (d < rec.dirs.size() && rec.dirs[d].firstHit == i) {
                model.directory(rec.dirs[d].volume, rec.dirs[d].folder, HitSource::Main,
                                CodePage::defaultPage());
                ++d;
            }
            model.hit(rec.hits[i]);
            if (i % 2000 == 1999) model.flush();
        }
        model.flush();
        used = model.memoryUsed();
        benchmark::DoNotOptimize(used);
    }
    const double n = double(rec.hits.size());
    st.SetItemsProcessed(std::int64_t(st.iterations()) * std::int64_t(rec.hits.size()));
    st.counters["hits"] = n;
    st.counters["MB"] = double(used) / (1024.0 * 1024.0);
    st.counters["bytes/hit"] = double(used) / n;
    st.counters["name bytes/hit"] = double(rec.nameBytes) / n;
    st.counters["overhead/hit"] = (double(used) - double(rec.nameBytes)) / n;
}

struct Query {
    const char* label;
    const char* text;
    int match;
};

// Rare words are planted by the generator at known rates (see its header comment); "jpg" is in
// about a tenth of the file lines. "zebra" occurs nowhere: the pure cost of reading and scanning.
constexpr Query kQueries[] = {
    {"1 word, none", "zebra", 70},
    {"1 word, rare", "moonlight", 70},
    {"1 word, common", "jpg", 70},
    {"2 words, rare, both", "moonlight sonata", 50},
    {"2 words, common, both", "jpg 2004", 50},
    {"2 words, rare, either", "moonlight sonata", 49},
    {"4 words, rare, 3 of 4", "moonlight sonata piano live", 70},
    {"4 words, common, 3 of 4", "jazz live mp3 cd1", 70},
};

// The byte-mask pass alone, over one slice of the catalogue that stays in the processor's
// cache: the part of a search that every byte pays for.
void maskBench(benchmark::State& st, std::vector<WordFilter> words, bool plain) {
    constexpr std::size_t kSlice = 1 << 18;
    std::string text(kSlice + 512, '\n');
    if (std::FILE* f = std::fopen(g_catalogue.path.c_str(), "rb")) {
        const std::size_t got = std::fread(text.data(), 1, kSlice, f);
        std::fclose(f);
        if (got < kSlice) text.resize(got + 512, '\n');
    }
    const std::size_t n = text.size() - 512;
    BlockMasks masks;
    for (auto _ : st) {
        masks.build(text.data(), n, words, plain);
        benchmark::DoNotOptimize(masks.events.data());
    }
    st.SetBytesProcessed(std::int64_t(st.iterations()) * std::int64_t(n));
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    QCoreApplication app(argc, argv);
    if (!prepareCatalogue()) return 1;

    for (const Query& q : kQueries) {
        const std::string name = std::string("SearchListing/") + q.label + ": \"" + q.text +
                                 "\" --match " + std::to_string(q.match);
        benchmark::RegisterBenchmark(name.c_str(), searchBench, std::string(q.text), q.match)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    for (const std::size_t words : {10, 100, 1000}) {
        for (const int match : {70, 0}) {
            const std::string name = "SearchListing/" + std::to_string(words) +
                                     " words of the catalogue --match " + std::to_string(match);
            benchmark::RegisterBenchmark(name.c_str(), manyWordsBench, words, match)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    const int all = int(std::max(1u, std::thread::hardware_concurrency()));
    for (const Query& q : kQueries) {
        for (const int threads : {1, all}) {
            const std::string name = std::string("Encodings/") + q.label + ": \"" + q.text +
                                     "\" --match " + std::to_string(q.match) + " --threads " +
                                     std::to_string(threads);
            benchmark::RegisterBenchmark(name.c_str(), encodingsBench, std::string(q.text), q.match,
                                         threads)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(10)
                ->UseRealTime();
        }
    }
    for (const Query& q : kQueries) {
        const std::string name = std::string("IgnoreAccents/") + q.label + ": \"" + q.text +
                                 "\" --match " + std::to_string(q.match);
        benchmark::RegisterBenchmark(name.c_str(), accentsBench, std::string(q.text), q.match)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5)
            ->UseRealTime();
    }
    const WordFilter moonlight{{'m', 'M'}, {'t', 'T'}, 9}, sonata{{'s', 'S'}, {'a', 'A'}, 6};
    benchmark::RegisterBenchmark("BlockMasks/no words", maskBench, std::vector<WordFilter>{},
                                 false);
    benchmark::RegisterBenchmark("BlockMasks/1 word", maskBench,
                                 std::vector<WordFilter>{{{'j', 'J'}, {'g', 'G'}, 3}}, false);
    benchmark::RegisterBenchmark("BlockMasks/2 words", maskBench,
                                 std::vector<WordFilter>{moonlight, sonata}, false);
    benchmark::RegisterBenchmark("BlockMasks/4 words", maskBench,
                                 std::vector<WordFilter>{moonlight, sonata, moonlight, sonata},
                                 false);
    benchmark::RegisterBenchmark("BlockMasks/2 words, portable", maskBench,
                                 std::vector<WordFilter>{moonlight, sonata}, true);
    benchmark::RegisterBenchmark("HitModel/append 1M hits", hitModelBench)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();

    benchmark::AddCustomContext("catalogue", g_catalogue.path);
    benchmark::AddCustomContext("catalogue bytes", std::to_string(g_catalogue.bytes));
    benchmark::AddCustomContext("Encodings targets",
                                "utf8 x <= 1.1, 30% x <= 1.5, at one thread and at all");
    benchmark::AddCustomContext("IgnoreAccents targets",
                                "none: the option is off by default, and the search without it "
                                "runs as before; 8-bit x and utf8 x are what turning it on costs");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
