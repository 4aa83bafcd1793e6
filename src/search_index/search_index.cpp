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
constexpr std::uint64_t kLongerList = 256;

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

// The runs [a, b) of the ids in ascending order, adjacent ones joined.
void appendRun(std::vector<LineRun>& runs, std::uint32_t a, std::uint32_t b) {
    if (!runs.empty() && runs.back().end >= a) {
        runs.back().end = std::max(runs.back().end, b);
        return;
    }
    runs.push_back({a, b});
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
      pages_(std::size_t(header.sections[kPageSums].size / sizeof(std::uint64_t)), kUnchecked) {}

SearchIndex::SearchIndex(SearchIndex&& other) noexcept
    : data_(other.data_),
      size_(other.size_),
      header_(other.header_),
      pages_(std::move(other.pages_)) {
    other.data_ = nullptr;
}

bool SearchIndex::sound(std::uint64_t offset, std::uint64_t size) const {
    const std::uint64_t end = header_.sections[kPageSums].offset;
    if (offset < kPagesStart || offset > end || size > end - offset) return false;
    if (size == 0) return true;
    const auto* sums = table<std::uint64_t>(kPageSums);
    for (std::uint64_t p = (offset - kPagesStart) / kPageSize,
                       last = (offset + size - 1 - kPagesStart) / kPageSize;
         p <= last; ++p) {
        if (pages_[p] == kUnchecked) {
            const std::uint64_t at = kPagesStart + p * kPageSize;
            const std::uint64_t n = std::min(kPageSize, end - at);
            pages_[p] = checksumOf(data_ + at, std::size_t(n)) == sums[p] ? kSound : kSpoilt;
        }
        if (pages_[p] != kSound) return false;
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
    std::size_t lo = 0, hi = entries(keys, sizeof(KeyEntry));
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!soundRecord<KeyEntry>(keys, mid)) return false;
        if (table[mid].trigram < trigram)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo < entries(keys, sizeof(KeyEntry))) {
        if (!soundRecord<KeyEntry>(keys, lo)) return false;
        if (table[lo].trigram == trigram) found = &table[lo];
    }
    return true;
}

bool SearchIndex::postings(Section keys, Section lists, std::uint32_t trigram, std::uint64_t limit,
                           std::vector<std::uint32_t>& out) const {
    out.clear();
    const KeyEntry* e;
    if (!findKey(keys, trigram, e)) return false;
    if (!e) return true;  // no line holds it
    const std::uint64_t section = header_.sections[lists].size;
    if (e->at > section || e->bytes > section - e->at || e->count > e->bytes || e->count > limit ||
        !sound(header_.sections[lists].offset + e->at, e->bytes))
        return false;
    const unsigned char* p = table<unsigned char>(lists) + e->at;
    const unsigned char* const end = p + e->bytes;
    out.reserve(e->count);
    std::uint64_t id = 0;
    for (std::uint32_t i = 0; i < e->count; ++i) {
        std::uint32_t v;
        if (!readVarint(p, end, v)) return false;
        if (i > 0 && v == 0) return false;
        id = i == 0 ? v : id + v;
        if (id >= limit) return false;
        out.push_back(std::uint32_t(id));
    }
    return p == end;
}

bool SearchIndex::idsHolding(Section keys, Section lists, std::string_view word,
                             std::uint64_t limit, std::vector<std::uint32_t>& out) const {
    std::vector<std::uint32_t> trigrams;
    const auto* p = reinterpret_cast<const unsigned char*>(word.data());
    for (std::size_t i = 0; i + 3 <= word.size(); ++i) trigrams.push_back(trigramAt(p + i));
    std::sort(trigrams.begin(), trigrams.end());
    trigrams.erase(std::unique(trigrams.begin(), trigrams.end()), trigrams.end());
    // The shortest list first: each one after it can only narrow what is left.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> order;
    out.clear();
    for (std::uint32_t t : trigrams) {
        const KeyEntry* e;
        if (!findKey(keys, t, e)) return false;
        if (!e) return true;  // a trigram that no text holds: neither does the word
        order.push_back({e->count, t});
    }
    std::sort(order.begin(), order.end());
    std::vector<std::uint32_t> list, kept;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // A list far longer than what is left would cost more to read than the lines it could
        // strike off: the ids left then stand, a few more than need be, but every id that holds
        // the word among them.
        if (i >= 1 && out.size() * kLongerList < order[i].first) break;
        if (!postings(keys, lists, order[i].second, limit, i == 0 ? out : list)) return false;
        if (i == 0) continue;
        kept.clear();
        std::set_intersection(out.begin(), out.end(), list.begin(), list.end(),
                              std::back_inserter(kept));
        out.swap(kept);
        if (out.empty()) break;
    }
    return true;
}

std::optional<std::vector<LineRun>> SearchIndex::candidates(const std::vector<std::string>& words,
                                                            int needed) const {
    const auto lines = std::uint32_t(header_.fileLines);
    int anywhere = 0;  // words too short to narrow: found, for all the index knows
    std::map<std::string_view, int> weights;
    for (const std::string& w : words) {
        if (w.size() < 3)
            ++anywhere;
        else
            ++weights[w];
    }
    const int want = needed - anywhere;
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
    std::vector<LineRun> runs;
    std::vector<std::uint32_t> names, folders;
    int total = 0;
    for (const auto& [word, weight] : weights) {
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
        total += weight;
        for (const LineRun& r : runs) {
            events.push_back({r.first, weight});
            events.push_back({r.end, -weight});
        }
    }
    if (total < want) return result;
    std::sort(events.begin(), events.end());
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
    if (line >= header_.fileLines) return false;
    const Segment* segments = table<Segment>(kSegments);
    // The last segment that begins at or before line.
    std::size_t lo = 0, hi = std::size_t(header_.segments);
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (!soundRecord<Segment>(kSegments, mid)) return false;
        if (segments[mid].firstLine <= line)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return false;
    const Segment& s = segments[lo - 1];
    if (s.volume >= header_.volumes || !soundRecord<std::uint32_t>(kLineOffsets, line) ||
        !soundRecord<TextRef>(kVolumes, s.volume))
        return false;
    const std::uint32_t offset = table<std::uint32_t>(kLineOffsets)[line];
    if (s.base > std::uint64_t(header_.listing.size) ||
        offset >= std::uint64_t(header_.listing.size) - s.base)
        return false;
    const TextRef& v = table<TextRef>(kVolumes)[s.volume];
    const std::uint64_t pool = header_.sections[kTexts].size;
    const auto fits = [&](std::uint32_t at, std::uint32_t size) {
        return at <= pool && size <= pool - at && sound(header_.sections[kTexts].offset + at, size);
    };
    if (!fits(v.at, v.size) || !fits(s.folderAt, s.folderSize)) return false;
    out.start = s.base + offset;
    out.segment = std::uint32_t(lo - 1);
    out.volume = text(v.at, v.size);
    out.folder = text(s.folderAt, s.folderSize);
    return true;
}

}  // namespace brindle::search_index
