#include "search_index/index_builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "listing/listing_format.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/utf8_text.h"
#include "search_index/line_splitter.h"
#include "search_index/posting_lists.h"

namespace brindle::search_index {

namespace {

// What one thread gathers from its part of the listing: the file lines' offsets (from the
// part's start) and name trigrams (by line numbers from 0 in the part), and the volume and
// directory lines, each with the number of file lines before it in the part. How lines group
// into segments depends on what came before, so that is decided later, part after part.
struct ListingPart {
    std::int64_t begin = 0, end = 0;
    std::vector<std::uint32_t> lineAt;
    struct Marker {
        std::uint32_t before = 0;
        bool volume = false;
        std::uint32_t at = 0, size = 0;  // its value in texts
    };
    std::vector<Marker> markers;
    std::string texts;
    PostingTable names;
    int readError = 0;
    bool tooLarge = false;

    std::string_view value(const Marker& m) const {
        return std::string_view(texts).substr(m.at, m.size);
    }
};

// The segments, line offsets, texts and folder trigrams of the listing, made from its parts in
// order.
class IndexContent {
public:
    IndexContent(TextKind kind, const CodePage& codePage) : kind_(kind), codePage_(codePage) {}

    // A volume or directory line: it comes into force for the file lines after it.
    void marker(bool volume, std::string_view value) {
        (volume ? volume_ : folder_).assign(value);
        changed_ = true;
    }

    // One file line, starting at offset; false when the listing is too large for the index's
    // 32-bit numbers.
    bool fileLine(std::uint64_t offset) {
        if (lineOffsets_.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
        const auto line = std::uint32_t(lineOffsets_.size());
        if (segments_.empty() || offset - segments_.back().base > kMaxRelative ||
            (changed_ && (volume_ != volumeText(segments_.back().volume) ||
                          folder_ != folderText(segments_.back())))) {
            if (!newSegment(offset, line)) return false;
        }
        changed_ = false;
        lineOffsets_.push_back(std::uint32_t(offset - segments_.back().base));
        return true;
    }

    std::uint32_t fileLineCount() const { return std::uint32_t(lineOffsets_.size()); }
    std::size_t segmentCount() const { return segments_.size(); }
    // The trigrams of the folders of segments from..to, numbered from 0 at from.
    void addFolders(std::size_t from, std::size_t to, PostingTable& table) const {
        std::string lowered;
        for (std::size_t id = from; id < to; ++id) {
            lowered.clear();
            lowerMatchText(kind_, codePage_, folderText(segments_[id]), lowered);
            table.addText(lowered, std::uint32_t(id - from));
        }
    }

    template <typename Put>
    void write(Put put, const FileStamp& identity, const MergedPostings& names,
               const MergedPostings& folders) const {
        IndexHeader h;
        std::memcpy(h.magic, kMagic, sizeof kMagic);
        h.version = kFormatVersion;
        h.kind = std::uint32_t(kind_);
        h.byteOrder = kByteOrder;
        h.listing = identity;
        h.fileLines = lineOffsets_.size();
        h.segments = segments_.size();
        h.volumes = volumes_.size();
        const std::uint64_t sizes[kSectionCount] = {
            segments_.size() * sizeof(Segment),
            lineOffsets_.size() * sizeof(std::uint32_t),
            volumes_.size() * sizeof(TextRef),
            texts_.size(),
            names.keyCount() * sizeof(KeyEntry),
            names.postingBytes(),
            folders.keyCount() * sizeof(KeyEntry),
            folders.postingBytes(),
            0,
        };
        std::uint64_t at = sizeof(IndexHeader);
        for (std::size_t s = 0; s < kPageSums; ++s) {
            at = (at + 7) & ~std::uint64_t(7);
            h.sections[s] = {at, sizes[s]};
            at += sizes[s];
        }
        // The page sums come last: they are made as the pages before them are written.
        at = (at + 7) & ~std::uint64_t(7);
        const std::uint64_t pages = (at - kPagesStart + kPageSize - 1) / kPageSize;
        h.sections[kPageSums] = {at, pages * sizeof(std::uint64_t)};
        h.fileSize = at + pages * sizeof(std::uint64_t);

        // Twice: once for the page sums that the header's checksum covers, then to write.
        const std::vector<std::uint64_t> sums =
            body(h, pages, names, folders, true, [](const void*, std::size_t) {});
        h.pageSumsChecksum = checksumOf(sums.data(), sums.size() * sizeof(std::uint64_t));
        h.checksum = checksumOf(&h, sizeof h);
        put(&h, sizeof h);
        body(h, pages, names, folders, false, put);
        put(sums.data(), sums.size() * sizeof(std::uint64_t));
    }

private:
    // The sections after the header, handed to put; gives the sum of each page when sum is set.
    template <typename Put>
    std::vector<std::uint64_t> body(const IndexHeader& h, std::uint64_t pages,
                                    const MergedPostings& names, const MergedPostings& folders,
                                    bool sum, Put put) const {
        std::vector<std::uint64_t> pageSums;
        pageSums.reserve(pages);
        std::string page;
        page.reserve(kPageSize);
        const auto putPaged = [&](const void* bytes, std::size_t n) {
            put(bytes, n);
            if (!sum) return;
            const char* p = static_cast<const char*>(bytes);
            while (n > 0) {
                const std::size_t take = std::min(n, std::size_t(kPageSize) - page.size());
                page.append(p, take);
                p += take;
                n -= take;
                if (page.size() == kPageSize) {
                    pageSums.push_back(checksumOf(page.data(), page.size()));
                    page.clear();
                }
            }
        };

        std::uint64_t written = sizeof h;
        const auto putSection = [&](Section s, const void* bytes, std::size_t n) {
            static const char zeros[8] = {};
            if (written < h.sections[s].offset) {
                putPaged(zeros, std::size_t(h.sections[s].offset - written));
                written = h.sections[s].offset;
            }
            putPaged(bytes, n);
            written += n;
        };
        const auto sizeOf = [&](Section s) { return std::size_t(h.sections[s].size); };
        putSection(kSegments, segments_.data(), sizeOf(kSegments));
        putSection(kLineOffsets, lineOffsets_.data(), sizeOf(kLineOffsets));
        putSection(kVolumes, volumes_.data(), sizeOf(kVolumes));
        putSection(kTexts, texts_.data(), sizeOf(kTexts));
        const auto keys = [&](Section keySection, Section postings, const MergedPostings& table) {
            const std::vector<KeyEntry> entries = table.entries();
            putSection(keySection, entries.data(), entries.size() * sizeof(KeyEntry));
            putSection(postings, nullptr, 0);
            table.put([&](const void* bytes, std::size_t n) {
                putPaged(bytes, n);
                written += n;
            });
        };
        keys(kNameKeys, kNamePostings, names);
        keys(kFolderKeys, kFolderPostings, folders);
        static const char zeros[8] = {};
        putPaged(zeros, std::size_t(h.sections[kPageSums].offset - written));
        if (!page.empty()) pageSums.push_back(checksumOf(page.data(), page.size()));
        return pageSums;
    }

    static constexpr std::uint64_t kMaxRelative = std::numeric_limits<std::uint32_t>::max();

    std::string_view volumeText(std::uint32_t v) const {
        return std::string_view(texts_).substr(volumes_[v].at, volumes_[v].size);
    }
    std::string_view folderText(const Segment& s) const {
        return std::string_view(texts_).substr(s.folderAt, s.folderSize);
    }
    bool addText(std::string_view text, TextRef& ref) {
        if (texts_.size() + text.size() > kMaxRelative) return false;
        ref = {std::uint32_t(texts_.size()), std::uint32_t(text.size())};
        texts_.append(text);
        return true;
    }

    bool newSegment(std::uint64_t offset, std::uint32_t line) {
        if (segments_.size() >= kMaxRelative) return false;
        Segment s;
        s.base = offset;
        s.firstLine = line;
        if (volumes_.empty() || volumeText(std::uint32_t(volumes_.size() - 1)) != volume_) {
            TextRef ref;
            if (!addText(volume_, ref)) return false;
            volumes_.push_back(ref);
        }
        s.volume = std::uint32_t(volumes_.size() - 1);
        if (!segments_.empty() && folderText(segments_.back()) == folder_) {
            s.folderAt = segments_.back().folderAt;
            s.folderSize = segments_.back().folderSize;
        } else {
            TextRef ref;
            if (!addText(folder_, ref)) return false;
            s.folderAt = ref.at;
            s.folderSize = ref.size;
        }
        segments_.push_back(s);
        return true;
    }

    const TextKind kind_;
    const CodePage& codePage_;
    std::string volume_, folder_;
    bool changed_ = false;
    std::vector<Segment> segments_;
    std::vector<std::uint32_t> lineOffsets_;
    std::vector<TextRef> volumes_;
    std::string texts_;
};

// Where the parts of the listing from begin to end start: at line starts, about equal in size,
// each under 2 GiB so that offsets from its start fit 32 bits. Gives 0, an errno, or -1 when
// the file is shorter than its size.
int partBounds(int fd, std::int64_t begin, std::int64_t end, const BuildOptions& options,
               std::vector<std::int64_t>& bounds) {
    constexpr std::int64_t kMaxPart = std::int64_t(1) << 31;
    const std::int64_t bytes = end - begin;
    unsigned threads =
        options.threads != 0 ? options.threads : std::max(1u, std::thread::hardware_concurrency());
    const std::int64_t minPart = std::max<std::int64_t>(1, options.minPartBytes);
    std::int64_t n = std::min<std::int64_t>(threads, std::max<std::int64_t>(1, bytes / minPart));
    n = std::max(n, (bytes + kMaxPart - 1) / kMaxPart);
    bounds.assign(1, begin);
    std::vector<char> buf(std::size_t(1) << 16);
    for (std::int64_t k = 1; k < n; ++k) {
        // The byte after the first LF at or after the even share: a line start whatever ends
        // the lines (an LF always ends one, a CR before it included).
        std::int64_t at = std::max(bounds.back(), begin + bytes / n * k);
        std::int64_t start = end;
        while (at < end) {
            const std::size_t want = std::size_t(std::min<std::int64_t>(buf.size(), end - at));
            ssize_t got;
            do got = ::pread(fd, buf.data(), want, at);
            while (got < 0 && errno == EINTR);
            if (got < 0) return errno;
            if (got == 0) return -1;
            if (const void* lf = std::memchr(buf.data(), '\n', std::size_t(got))) {
                start = at + (static_cast<const char*>(lf) - buf.data()) + 1;
                break;
            }
            at += got;
        }
        if (start >= end) break;
        bounds.push_back(start);
    }
    bounds.push_back(end);
    return 0;
}

void readPart(int fd, TextKind kind, const CodePage& codePage, const std::atomic<bool>* stop,
              ListingPart& part) {
    const CodePage& textPage = kind == TextKind::Utf8 ? CodePage::utf8() : codePage;
    std::string value, lowered;
    part.readError = LineSplitter().read(
        fd, part.begin, part.end, stop, [&](std::string_view text, std::uint64_t offset) {
            const listing::LineKind lineKind = listing::classifyLine(text);
            if (lineKind == listing::LineKind::Volume || lineKind == listing::LineKind::Directory) {
                const bool volume = lineKind == listing::LineKind::Volume;
                listing::markerValue(text,
                                     volume ? listing::kVolumeMarker : listing::kDirectoryMarker,
                                     value, textPage);
                part.markers.push_back({std::uint32_t(part.lineAt.size()), volume,
                                        std::uint32_t(part.texts.size()),
                                        std::uint32_t(value.size())});
                part.texts.append(value);
                return;
            }
            if (lineKind != listing::LineKind::File) return;
            // Only a part with gigabytes without a line end gets this far from its start.
            if (offset - std::uint64_t(part.begin) > std::numeric_limits<std::uint32_t>::max()) {
                part.tooLarge = true;
                return;
            }
            const auto line = std::uint32_t(part.lineAt.size());
            part.lineAt.push_back(std::uint32_t(offset - std::uint64_t(part.begin)));
            // The name part lies in the first columns, whatever the locale's size format; in
            // UTF-8 a column is a character.
            const std::size_t namePart = kind == TextKind::Utf8
                                             ? utf8::offsetOf(text, listing::kNamePartEnd)
                                             : std::min(text.size(), listing::kNamePartEnd);
            lowered.clear();
            lowerMatchText(kind, codePage, text.substr(0, namePart), lowered);
            part.names.addText(lowered, line);
        });
}

}  // namespace

BuildResult buildIndexFile(const QString& listingPath, const QString& indexPath,
                           const CodePage& codePage, const std::atomic<bool>* stop,
                           const BuildOptions& options) {
    BuildResult result;
    const auto fail = [&](const QString& why) {
        result.outcome = BuildResult::Outcome::Failed;
        result.error = QStringLiteral("Could not index %1: %2").arg(listingPath, why);
        return result;
    };
    const auto reason = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    int fd;
    do fd = ::open(QFile::encodeName(listingPath).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return fail(reason(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    FileStamp identity;
    if (!stampOf(fd, identity)) return fail(reason(errno));
    result.listingBytes = identity.size;
    const std::optional<TextKind> readKind = textKindOfFile(fd);
    if (!readKind) return fail(reason(errno));
    const TextKind kind = *readKind;
    if (!indexable(kind)) {
        result.outcome = BuildResult::Outcome::NotIndexable;
        return result;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    // The mark is no part of the first line.
    const std::int64_t textStart =
        kind == TextKind::Utf8 ? std::int64_t(utf8::kMark.size()) : std::int64_t(0);
    std::vector<std::int64_t> bounds;
    if (const int e = partBounds(fd, textStart, identity.size, options, bounds))
        return fail(e < 0 ? QStringLiteral("the file changed while it was read") : reason(e));
    std::vector<std::unique_ptr<ListingPart>> parts;
    for (std::size_t p = 0; p + 1 < bounds.size(); ++p) {
        parts.push_back(std::make_unique<ListingPart>());
        parts.back()->begin = bounds[p];
        parts.back()->end = bounds[p + 1];
    }
    {
        std::vector<std::thread> threads;
        for (std::size_t p = 1; p < parts.size(); ++p)
            threads.emplace_back([&, p] { readPart(fd, kind, codePage, stop, *parts[p]); });
        readPart(fd, kind, codePage, stop, *parts[0]);
        for (std::thread& t : threads) t.join();
    }
    for (const auto& part : parts) {
        if (part->readError == -2) {
            result.outcome = BuildResult::Outcome::Stopped;
            return result;
        }
    }
    int readError = 0;
    for (const auto& part : parts)
        if (part->readError != 0 && (readError == 0 || readError == -1))
            readError = part->readError;
    FileStamp after;
    if (readError == -1 || (readError == 0 && (!stampOf(fd, after) || !(after == identity))))
        return fail(QStringLiteral("the file changed while it was read"));
    if (readError != 0) return fail(reason(readError));

    // The segments, part after part; each part's lines are numbered on from the last.
    auto content = std::make_unique<IndexContent>(kind, codePage);
    std::vector<std::uint32_t> bases;
    bool fits = true;
    for (const auto& part : parts) {
        if (part->tooLarge) return fail(QStringLiteral("too large for an index"));
        bases.push_back(content->fileLineCount());
        std::size_t m = 0;
        const auto markersUpTo = [&](std::size_t line) {
            for (; m < part->markers.size() && part->markers[m].before <= line; ++m)
                content->marker(part->markers[m].volume, part->value(part->markers[m]));
        };
        for (std::size_t i = 0; fits && i < part->lineAt.size(); ++i) {
            markersUpTo(i);
            fits = content->fileLine(std::uint64_t(part->begin) + part->lineAt[i]);
        }
        markersUpTo(std::numeric_limits<std::size_t>::max());
        if (!fits) return fail(QStringLiteral("too large for an index"));
        std::vector<std::uint32_t>().swap(part->lineAt);
        std::vector<ListingPart::Marker>().swap(part->markers);
        std::string().swap(part->texts);
        if (stop && stop->load(std::memory_order_relaxed)) {
            result.outcome = BuildResult::Outcome::Stopped;
            return result;
        }
    }
    std::vector<const PostingTable*> tables;
    for (const auto& part : parts) tables.push_back(&part->names);
    const MergedPostings names(std::move(tables), std::move(bases));

    // The folders' trigrams, a share of the segments on each thread.
    std::vector<std::unique_ptr<PostingTable>> folderTables;
    std::vector<std::uint32_t> folderBases;
    {
        const std::size_t n = parts.size(), segments = content->segmentCount();
        std::vector<std::thread> threads;
        for (std::size_t k = 0; k < n; ++k) {
            folderTables.push_back(std::make_unique<PostingTable>());
            folderBases.push_back(std::uint32_t(segments * k / n));
        }
        const auto share = [&](std::size_t k) {
            content->addFolders(segments * k / n, segments * (k + 1) / n, *folderTables[k]);
        };
        for (std::size_t k = 1; k < n; ++k) threads.emplace_back(share, k);
        share(0);
        for (std::thread& t : threads) t.join();
    }
    std::vector<const PostingTable*> folderList;
    for (const auto& t : folderTables) folderList.push_back(t.get());
    const MergedPostings folders(std::move(folderList), std::move(folderBases));

    AtomicFile file;
    if (const FsError e = file.open(indexPath)) return fail(e.description());
    FsError writeError;
    content->write(
        [&](const void* bytes, std::size_t n) {
            if (writeError || n == 0) return;
            file.pending().append(static_cast<const char*>(bytes), n);
            if (file.wantsFlush()) writeError = file.flush();
        },
        identity, names, folders);
    if (!writeError) writeError = file.commit();
    if (writeError) return fail(writeError.description());
    result.outcome = BuildResult::Outcome::Built;
    result.fileLines = content->fileLineCount();
    result.indexBytes = 0;
    struct stat st;
    if (::stat(QFile::encodeName(indexPath).constData(), &st) == 0) result.indexBytes = st.st_size;
    return result;
}

}  // namespace brindle::search_index
