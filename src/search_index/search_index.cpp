#include "search_index/search_index.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <type_traits>

namespace brindle::search_index {

static_assert(std::is_trivially_copyable_v<IndexHeader>);
static_assert(sizeof(Segment) == 24 && sizeof(KeyEntry) == 24 && sizeof(TextRef) == 8);
static_assert(sizeof(IndexHeader) == kPagesStart);

namespace {

// How many times longer than the ids left a trigram's list may be and still be read.
constexpr std::uint64_t kLongerList = 16;
// A word whose lists are this many times longer than the candidates that the rarer words leave
// would cost more to read than the lines it could strike off: it narrows nothing then.
constexpr std::uint64_t kDroppedList = 16;
// A folder list this short is read for an estimate, to count the lines of its blocks.
constexpr std::uint64_t kCountedSegments = 65536;

bool sectionsSound(const IndexHeader& h) {
    const std::uint64_t records[kSectionCount] = {h.segments * sizeof(Segment),
                                                  h.fileLines * sizeof(std::uint32_t),
                                                  h.volumes * sizeof(TextRef),
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  0,
                                                  0};
    std::uint64_t end = sizeof(IndexHeader);
    for (std::size_t s = 0; s < kSectionCount; ++s) {
        const SectionRef& r = h.sections[s];
        if (r.offset < end || r.offset % 8 != 0 || r.size > h.fileSize ||
            r.offset > h.fileSize - r.size)
            return false;
        end = r.offset + r.size;
        if ((s == kSegments || s == kLineOffsets || s == kVolumes) && r.size != records[s])
            return false;
        if ((s == kNameKeys || s == kFolderKeys) && r.size % sizeof(KeyEntry) != 0) return false;
    }
    const SectionRef& sums = h.sections[kPageSums];
    const std::uint64_t pages = (sums.offset - kPagesStart + kPageSize - 1) / kPageSize;
    if (sums.size != pages * sizeof(std::uint64_t) || sums.offset + sums.size != h.fileSize)
        return false;
    // Line numbers and texts are 32-bit; a file line needs a segment.
    return h.fileLines <= 0xffffffffu && h.segments <= h.fileLines &&
           (h.fileLines == 0 || h.segments > 0) && h.sections[kTexts].size <= 0xffffffffu;
}

// The words that narrow (three bytes or more), each with how many times it counts; gives how
// many of them a candidate needs: the short ones are found, for all the index knows.
int weigh(const std::vector<std::string>& words, int needed,
          std::map<std::string_view, int>& weights) {
    int anywhere = 0;
    for (const std::string& w : words) {
        if (w.size() < 3)
            ++anywhere;
        else
            ++weights[w];
    }
    return needed - anywhere;
}

// The runs [a, b) of the ids in ascending order, adjacent ones joined.
void appendRun(std::vector<LineRun>& runs, std::uint32_t a, std::uint32_t b) {
    if (!runs.empty() && runs.back().end >= a) {
        runs.back().end = std::max(runs.back().end, b);
        return;
    }
    runs.push_back({a, b});
}

// The lines in both a and b (runs ascending, apart from one another), into out.
void intersectRuns(const std::vector<LineRun>& a, const std::vector<LineRun>& b,
                   std::vector<LineRun>& out) {
    out.clear();
    for (std::size_t i = 0, j = 0; i < a.size() && j < b.size();) {
        const std::uint32_t first = std::max(a[i].first, b[j].first);
        const std::uint32_t end = std::min(a[i].end, b[j].end);
        if (first < end) out.push_back({first, end});
        if (a[i].end < b[j].end)
            ++i;
        else
            ++j;
    }
}

}  // namespace

std::optional<SearchIndex> SearchIndex::open(const QString& indexPath, const FileStamp& listing,
                                             TextKind kind) {
    int fd;
    do fd = ::open(QFile::encodeName(indexPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        std::uint64_t(st.st_size) < sizeof(IndexHeader))
        return std::nullopt;
    IndexHeader h;
    if (::pread(fd, &h, sizeof h, 0) != ssize_t(sizeof h)) return std::nullopt;
    const std::uint64_t sum = h.checksum;
    h.checksum = 0;
    if (std::memcmp(h.magic, kMagic, sizeof kMagic) != 0 || h.version != kFormatVersion ||
        h.byteOrder != kByteOrder || h.kind != std::uint32_t(kind) || !(h.listing == listing) ||
        h.fileSize != std::uint64_t(st.st_size) || checksumOf(&h, sizeof h) != sum ||
        !sectionsSound(h))
        return std::nullopt;
    h.checksum = sum;
    // Index files are only ever replaced by a rename, never rewritten in place, so the mapped
    // file keeps its size while it is mapped.
    void* data = ::mmap(nullptr, std::size_t(h.fileSize), PROT_READ, MAP_PRIVATE, fd, 0);
    if (data == MAP_FAILED) return std::nullopt;
    SearchIndex index(static_cast<const unsigned char*>(data), std::size_t(h.fileSize), h);
    const SectionRef& sums = h.sections[kPageSums];
    if (checksumOf(index.data_ + sums.offset, std::size_t(sums.size)) != h.pageSumsChecksum)
        return std::nullopt;
    return index;
}

SearchIndex::SearchIndex(const unsigned char* data, std::size_t size, const IndexHeader& header)
    : data_(data),
      size_(size),
      header_(header),
      pages_(std::make_unique<std::atomic<unsigned char>[]>(
          std::size_t(header.sections[kPageSums].size / sizeof(std::uint64_t)))),
      checkedEnd_(header.sections[kPageSums].offset) {}

SearchIndex::SearchIndex(SearchIndex&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      header_(other.header_),
      pages_(std::move(other.pages_)),
      checkedEnd_(other.checkedEnd_) {
    other.data_ = nullptr;
}

bool SearchIndex::soundSlowly(std::uint64_t offset, std::uint64_t size) const {
    const std::uint64_t end = header_.sections[kPageSums].offset;
    if (offset < kPagesStart || offset > end || size > end - offset) return false;
    if (size == 0) return true;
    const auto* sums = table<std::uint64_t>(kPageSums);
    for (std::uint64_t p = (offset - kPagesStart) / kPageSize,
                       last = (offset + size - 1 - kPagesStart) / kPageSize;
         p <= last; ++p) {
        unsigned char state = pages_[p].load(std::memory_order_relaxed);
        if (state == kUnchecked) {
            const std::uint64_t at = kPagesStart + p * kPageSize;
            const std::uint64_t n = std::min(kPageSize, end - at);
            state = checksumOf(data_ + at, std::size_t(n)) == sums[p] ? kSound : kSpoilt;
            pages_[p].store(state, std::memory_order_relaxed);
        }
        if (state != kSound) return false;
    }
    return true;
}

SearchIndex::~SearchIndex() {
    if (data_) ::munmap(const_cast<unsigned char*>(data_), size_);
}

std::string_view SearchIndex::text(std::uint32_t at, std::uint32_t size) const {
    const std::uint64_t pool = header_.sections[kTexts].size;
    if (at > pool || size > pool - at) return {};
    return {reinterpret_cast<const char*>(table<char>(kTexts)) + at, size};
}

bool SearchIndex::findKey(Section keys, std::uint32_t trigram, const KeyEntry*& found) const {
    found = nullptr;
    const KeyEntry* table = this->table<KeyEntry>(keys);
    const std::size_t n = entries(keys, sizeof(KeyEntry));
    // The keys passed on the way are read unchecked; the one found, or the two sound keys
    // around where it would be, answer for the table (sound keys ascend).
    std::size_t lo = 0, hi = n;
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (table[mid].trigram < trigram)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo > 0 && (!soundRecord<KeyEntry>(keys, lo - 1) || table[lo - 1].trigram >= trigram))
        return false;
    if (lo < n) {
        if (!soundRecord<KeyEntry>(keys, lo) || table[lo].trigram < trigram) return false;
        if (table[lo].trigram == trigram) found = &table[lo];
    }
    return true;
}

// Reads one posting list entry by entry. Each page of it is checked the first time the reading
// reaches it, so that a list left early is neither decoded nor checked past that point.
class SearchIndex::ListReader {
public:
    ListReader(const SearchIndex& index, Section lists, const KeyEntry& e, std::uint64_t limit)
        : index_(index), limit_(limit), left_(e.count) {
        const SectionRef& section = index.header_.sections[lists];
        if (e.at > section.size || e.bytes > section.size - e.at || e.count > e.bytes ||
            e.count > limit) {
            fail();
            return;
        }
        p_ = checked_ = index.data_ + section.offset + e.at;
        end_ = p_ + e.bytes;
    }

    // The next id; false at the end of the list or when it is damaged (damaged() tells).
    bool next(std::uint32_t& id) {
        if (left_ == 0) return false;
        // A varint is at most five bytes: those must be checked before it is read.
        if (end_ - checked_ > 0 && checked_ - p_ < 5 && !checkMore()) return false;
        std::uint32_t v;
        if (!readVarint(p_, checked_, v) || (!first_ && v == 0)) return fail();
        const std::uint64_t next = first_ ? v : std::uint64_t(last_) + v;
        if (next >= limit_) return fail();
        first_ = false;
        last_ = std::uint32_t(next);
        id = last_;
        // A list read to its end ends where its key says.
        if (--left_ == 0 && p_ != end_) return fail();
        return true;
    }
    bool damaged() const { return damaged_; }

private:
    bool fail() {
        damaged_ = true;
        left_ = 0;
        return false;
    }
    // Checks up to the end of the page after the one the reading is in.
    bool checkMore() {
        const auto at = std::uint64_t(checked_ - index_.data_);
        const std::uint64_t page = (at - kPagesStart) / kPageSize;
        const std::uint64_t to = std::min<std::uint64_t>(kPagesStart + (page + 2) * kPageSize,
                                                         std::uint64_t(end_ - index_.data_));
        if (!index_.sound(at, to - at)) return fail();
        checked_ = index_.data_ + to;
        return true;
    }

    const SearchIndex& index_;
    const std::uint64_t limit_;
    std::uint32_t left_;
    const unsigned char* p_ = nullptr;
    const unsigned char* checked_ = nullptr;  // the bytes before it are checked
    const unsigned char* end_ = nullptr;
    std::uint32_t last_ = 0;
    bool first_ = true;
    bool damaged_ = false;
};

bool SearchIndex::keysOf(Section keys, std::string_view word,
                         std::vector<const KeyEntry*>& out) const {
    out.clear();
    std::vector<std::uint32_t> trigrams;
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    for (std::size_t i = 0; i + 3 <= word.size(); ++i) trigrams.push_back(trigramAt(p + i));
    std::sort(trigrams.begin(), trigrams.end());
    trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
    for (std::uint32_t t : trigrams) {
        const KeyEntry* e;
        if (!findKey(keys, t, e)) return false;
        if (!e) {  // a trigram that no text holds: neither does the word
            out.clear();
            return true;
        }
        out.push_back(e);
    }
    std::sort(out.begin(), out.end(),
              [](const KeyEntry* a, const KeyEntry* b) { return a->count < b->count; });
    return true;
}

bool SearchIndex::idsHolding(Section keys, Section lists, std::string_view word,
                             std::uint64_t limit, std::vector<std::uint32_t>& out) const {
    out.clear();
    std::vector<const KeyEntry*> order;
    if (!keysOf(keys, word, order)) return false;
    if (order.empty()) return true;
    ListReader first(*this, lists, *order[0], limit);
    out.reserve(order[0]->count);
    for (std::uint32_t id; first.next(id);) out.push_back(id);
    if (first.damaged()) return false;
    std::vector<std::uint32_t> kept;
    for (std::size_t i = 1; i < order.size() && !out.empty(); ++i) {
        // A list far longer than what is left would cost more to read than the lines it could
        // strike off: the ids left then stand, a few more than need be, but every id that holds
        // the word among them.
        if (order[i]->count > out.size() * kLongerList) break;
        ListReader list(*this, lists, *order[i], limit);
        kept.clear();
        std::size_t j = 0;
        // Read only as far as the last id left: a long list is seldom read to its end.
        for (std::uint32_t id; j < out.size() && list.next(id);) {
            while (j < out.size() && out[j] < id) ++j;
            if (j < out.size() && out[j] == id) kept.push_back(out[j++]);
        }
        if (list.damaged()) return false;
        const std::size_t before = out.size();
        out.swap(kept);
        // The trigrams of one word mostly come together: once a list strikes off few ids, the
        // longer ones after it strike off fewer still.
        if (out.size() * 8 > before * 7) break;
    }
    return true;
}

bool SearchIndex::dropCostlyWords(std::map<std::string_view, int>& weights, int& want,
                                  std::vector<std::string_view>* rarestFirst) const {
    if (rarestFirst) rarestFirst->clear();
    if (weights.size() < 2) {
        if (rarestFirst && !weights.empty()) rarestFirst->push_back(weights.begin()->first);
        return true;
    }
    const std::uint64_t perSegment =
        header_.segments > 0 ? (header_.fileLines + header_.segments - 1) / header_.segments : 0;
    struct Word {
        std::uint64_t holding = 0;  // the lines that may hold it, about
        std::uint64_t cost = 0;     // the entries of its shortest lists
        std::string_view text;
        bool operator<(const Word& o) const { return holding < o.holding; }
    };
    std::vector<Word> order;
    std::vector<const KeyEntry*> names, folders;
    int total = 0;
    for (const auto& [word, weight] : weights) {
        if (!keysOf(kNameKeys, word, names) || !keysOf(kFolderKeys, word, folders)) return false;
        Word w{0, 0, word};
        if (!names.empty()) w.holding = w.cost = names[0]->count;
        if (!folders.empty()) {
            w.holding += folders[0]->count * perSegment;
            w.cost += folders[0]->count;
        }
        order.push_back(w);
        total += weight;
    }
    std::sort(order.begin(), order.end());
    // A candidate holds one of any total - want + 1 of the words that narrow: the rarest of
    // those left bound the candidates. Dropping a word lowers total and want alike.
    const auto bound = [&](std::size_t words) {
        std::uint64_t lines = 0;
        int left = total - want + 1;
        for (std::size_t i = 0; i < words && left > 0; ++i) {
            const int k = std::min(left, weights[order[i].text]);
            lines += order[i].holding * std::uint64_t(k);
            left -= k;
        }
        return lines;
    };
    while (order.size() > 1) {
        const Word& last = order.back();
        const int weight = weights[last.text];
        if (want - weight < 1 || last.cost <= bound(order.size() - 1) * kDroppedList) break;
        weights.erase(last.text);
        want -= weight;
        total -= weight;
        order.pop_back();
    }
    if (rarestFirst)
        for (const Word& w : order) rarestFirst->push_back(w.text);
    return true;
}

std::optional<std::uint64_t> SearchIndex::linesOfSegments(const KeyEntry& key) const {
    const Segment* segments = table<Segment>(kSegments);
    const std::uint64_t count = header_.segments;
    ListReader list(*this, kFolderPostings, key, count);
    std::uint64_t lines = 0;
    for (std::uint32_t s; list.next(s);) {
        if (!soundRecord<Segment>(kSegments, s) ||
            (s + 1 < count && !soundRecord<Segment>(kSegments, s + 1)))
            return std::nullopt;
        const std::uint64_t end = s + 1 < count ? segments[s + 1].firstLine : header_.fileLines;
        if (end < segments[s].firstLine) return std::nullopt;
        lines += end - segments[s].firstLine;
    }
    if (list.damaged()) return std::nullopt;
    return lines;
}

std::optional<CandidateEstimate> SearchIndex::estimate(const std::vector<std::string>& words,
                                                       int needed) const {
    const std::uint64_t lines = header_.fileLines;
    std::map<std::string_view, int> weights;
    int want = weigh(words, needed, weights);
    if (want > 0 && !dropCostlyWords(weights, want)) return std::nullopt;
    if (want <= 0) return CandidateEstimate{lines, 0, lines};
    // A folder block holds this many file lines on average.
    const std::uint64_t perSegment =
        header_.segments > 0 ? (lines + header_.segments - 1) / header_.segments : 0;
    CandidateEstimate e;
    std::uint64_t weighted = 0;
    int total = 0;
    std::vector<std::uint64_t> each;  // the lines that may hold each word, once a time it counts
    std::vector<std::pair<std::uint64_t, int>> held;  // the lines that may hold it, its weight
    std::vector<const KeyEntry*> names, folders;
    for (const auto& [word, weight] : weights) {
        if (!keysOf(kNameKeys, word, names) || !keysOf(kFolderKeys, word, folders))
            return std::nullopt;
        std::uint64_t holding = 0;
        for (const std::vector<const KeyEntry*>* keys : {&names, &folders}) {
            if (keys->empty()) continue;
            const std::uint64_t shortest = (*keys)[0]->count;
            e.postings += shortest;
            if (keys->size() > 1)
                e.postings += std::min<std::uint64_t>((*keys)[1]->count, shortest * kLongerList);
            if (keys == &names) {
                holding += shortest;
            } else if (shortest > kCountedSegments) {
                holding += shortest * perSegment;
            } else {
                // Folder blocks differ in size: a short list is read to count their lines.
                const std::optional<std::uint64_t> n = linesOfSegments(*(*keys)[0]);
                if (!n) return std::nullopt;
                holding += *n;
            }
        }
        holding = std::min(holding, lines);
        if (weights.size() == 1 && want <= weight) {
            e.lines = e.likely = holding;
            return e;
        }
        weighted += holding * std::uint64_t(weight);
        total += weight;
        each.insert(each.end(), std::size_t(weight), holding);
        held.push_back({holding, weight});
    }
    if (total < want) return e;
    // Every candidate holds want of the words: it is counted want times or more in weighted,
    // and it holds one of any total - want + 1 of them, the rarest among them.
    std::sort(each.begin(), each.end());
    std::uint64_t rarest = 0;
    for (int i = 0; i <= total - want; ++i) rarest += each[std::size_t(i)];
    e.lines = std::min({lines, weighted / std::uint64_t(want), rarest});
    // share[k]: the share of lines whose words found count k, each word found in a line with
    // the chance of its lines among all.
    std::vector<double> share(std::size_t(total) + 1, 0.0);
    share[0] = 1;
    for (const auto& [holding, weight] : held) {
        const double q = lines > 0 ? double(holding) / double(lines) : 0;
        for (std::size_t k = share.size(); k-- > 0;)
            share[k] = share[k] * (1 - q) + (k >= std::size_t(weight) ? share[k - weight] * q : 0);
    }
    double enough = 0;
    for (std::size_t k = std::size_t(want); k < share.size(); ++k) enough += share[k];
    e.likely = std::min(e.lines, std::uint64_t(enough * double(lines) + 0.5));
    return e;
}

std::optional<std::vector<LineRun>> SearchIndex::candidates(const std::vector<std::string>& words,
                                                            int needed) const {
    const auto lines = std::uint32_t(header_.fileLines);
    std::map<std::string_view, int> weights;
    int want = weigh(words, needed, weights);
    std::vector<std::string_view> rarestFirst;
    if (want > 0 && !dropCostlyWords(weights, want, &rarestFirst)) return std::nullopt;
    std::vector<LineRun> result;
    if (want <= 0) {
        if (lines > 0) result.push_back({0, lines});
        return result;
    }
    const Segment* segments = table<Segment>(kSegments);
    const std::uint64_t segmentCount = header_.segments;
    struct Event {
        std::uint32_t at;
        int change;
        bool operator<(const Event& o) const { return at < o.at; }
    };
    std::vector<Event> events;
    std::vector<LineRun> runs, both;
    std::vector<std::uint32_t> names, folders;
    int total = 0;
    for (const auto& [word, weight] : weights) total += weight;
    if (total < want) return result;  // no line can hold enough words
    // Every word needed: the runs of each, rarest first, intersected as they come.
    const bool everyWord = want == total;
    for (std::size_t k = 0; k < rarestFirst.size(); ++k) {
        const std::string_view word = rarestFirst[k];
        const int weight = weights[word];
        if (!idsHolding(kNameKeys, kNamePostings, word, lines, names) ||
            !idsHolding(kFolderKeys, kFolderPostings, word, segmentCount, folders))
            return std::nullopt;
        // The lines of each segment whose folder holds the word, with the lines whose name
        // may hold it, in one ascending walk.
        runs.clear();
        std::size_t n = 0;
        for (std::uint32_t s : folders) {
            if (!soundRecord<Segment>(kSegments, s) ||
                (s + 1 < segmentCount && !soundRecord<Segment>(kSegments, s + 1)))
                return std::nullopt;
            const std::uint32_t a = segments[s].firstLine;
            const std::uint32_t b = s + 1 < segmentCount ? segments[s + 1].firstLine : lines;
            if (a >= b || b > lines) return std::nullopt;
            for (; n < names.size() && names[n] < a; ++n) appendRun(runs, names[n], names[n] + 1);
            appendRun(runs, a, b);
        }
        for (; n < names.size(); ++n) appendRun(runs, names[n], names[n] + 1);
        if (weights.size() == 1 && want <= weight) return runs;
        if (everyWord) {
            if (k == 0) {
                result.swap(runs);
            } else {
                intersectRuns(result, runs, both);
                result.swap(both);
            }
            if (result.empty()) break;
            continue;
        }
        // Each word's events come in order: merged with those before, not sorted again.
        const std::size_t before = events.size();
        for (const LineRun& r : runs) {
            events.push_back({r.first, weight});
            events.push_back({r.end, -weight});
        }
        std::inplace_merge(events.begin(), events.begin() + std::ptrdiff_t(before), events.end());
    }
    if (everyWord) return result;
    if (total < want) return result;
    int count = 0;
    std::uint32_t open = 0;
    for (std::size_t i = 0; i < events.size();) {
        const std::uint32_t at = events[i].at;
        const bool was = count >= want;
        for (; i < events.size() && events[i].at == at; ++i) count += events[i].change;
        const bool is = count >= want;
        if (!was && is) open = at;
        if (was && !is) appendRun(result, open, at);
    }
    return result;
}

bool SearchIndex::place(std::uint32_t line, LinePlace& out) const {
    std::uint32_t segment = 0;
    return place(line, out, segment);
}

bool SearchIndex::segmentOf(std::uint32_t line, std::uint32_t& segment) const {
    if (line >= header_.fileLines) return false;
    const Segment* segments = table<Segment>(kSegments);
    const std::size_t count = std::size_t(header_.segments);
    const auto firstLine = [&](std::size_t i) {
        return i < count ? std::uint64_t(segments[i].firstLine) : header_.fileLines;
    };
    // The records passed on the way are read unchecked (they lie inside the table, so this
    // is safe); only the two that bracket line are checked at the end. Sound records begin
    // lines in strictly ascending order, so a sound pair that brackets line is its segment's,
    // whatever a spoilt record on the way led to: a wrong turn ends as a damaged table.
    // [lo, hi): lo begins at or before line, hi past it.
    std::size_t lo = 0, hi = count;
    if (segment < count && segments[segment].firstLine <= line) lo = segment;
    if (lo + 1 < hi && firstLine(lo + 1) > line) {
        hi = lo + 1;  // in the hint's segment, as the lines of a run mostly are
    } else if (lo + 1 < hi) {
        // Folder blocks are much alike in size: a guess from the lines between lands near,
        // and galloping from it bounds the rest of the search to a few records.
        const std::uint64_t from = firstLine(lo), to = firstLine(hi);
        std::size_t guess = lo + 1;
        if (from <= line && line < to)
            guess = std::clamp<std::size_t>(
                lo + std::size_t((line - from) * (hi - lo) / (to - from)), lo + 1, hi - 1);
        if (firstLine(guess) <= line) {
            lo = guess;
            for (std::size_t step = 1; step < hi - lo; step *= 2) {
                if (firstLine(lo + step) > line) {
                    hi = lo + step;
                    break;
                }
                lo += step;
            }
        } else {
            hi = guess;
            for (std::size_t step = 1; step < hi - lo; step *= 2) {
                if (firstLine(hi - step) <= line) {
                    lo = hi - step;
                    break;
                }
                hi -= step;
            }
        }
    }
    while (hi - lo > 1) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (firstLine(mid) <= line)
            lo = mid;
        else
            hi = mid;
    }
    if (lo >= count || !soundRecord<Segment>(kSegments, lo) || segments[lo].firstLine > line ||
        (lo + 1 < count &&
         (!soundRecord<Segment>(kSegments, lo + 1) || segments[lo + 1].firstLine <= line)))
        return false;
    segment = std::uint32_t(lo);
    return true;
}

bool SearchIndex::lineStart(std::uint32_t line, std::uint64_t& start,
                            std::uint32_t& segment) const {
    if (!segmentOf(line, segment)) return false;
    const Segment& s = table<Segment>(kSegments)[segment];
    if (!soundRecord<std::uint32_t>(kLineOffsets, line)) return false;
    const std::uint32_t offset = table<std::uint32_t>(kLineOffsets)[line];
    if (s.base > std::uint64_t(header_.listing.size) ||
        offset >= std::uint64_t(header_.listing.size) - s.base)
        return false;
    start = s.base + offset;
    return true;
}

bool SearchIndex::place(std::uint32_t line, LinePlace& out, std::uint32_t& segment) const {
    return lineStart(line, out.start, segment) && textsOf(segment, out);
}

bool SearchIndex::textsOf(std::uint32_t segment, LinePlace& out) const {
    if (segment >= header_.segments || !soundRecord<Segment>(kSegments, segment)) return false;
    const Segment& s = table<Segment>(kSegments)[segment];
    if (s.volume >= header_.volumes || !soundRecord<TextRef>(kVolumes, s.volume)) return false;
    const TextRef& v = table<TextRef>(kVolumes)[s.volume];
    const std::uint64_t pool = header_.sections[kTexts].size;
    const auto fits = [&](std::uint32_t at, std::uint32_t size) {
        return at <= pool && size <= pool - at && sound(header_.sections[kTexts].offset + at, size);
    };
    if (!fits(v.at, v.size) || !fits(s.folderAt, s.folderSize)) return false;
    out.segment = segment;
    out.volume = text(v.at, v.size);
    out.folder = text(s.folderAt, s.folderSize);
    return true;
}

}  // namespace brindle::search_index
