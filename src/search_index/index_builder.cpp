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
#include <vector>

#include "listing/listing_format.h"
#include "platform/atomic_file.h"
#include "platform/code_page.h"
#include "platform/utf8_text.h"

namespace brindle::search_index {

namespace {

// The posting lists of one id space (file lines, or segments), built as varint deltas.
class PostingTable {
public:
    PostingTable() : blocks_(std::size_t(1) << 16) {
        slots_.emplace_back();  // slot 0: none
    }

    // The trigrams of lowered text, each once for id (ids come in ascending order).
    void addText(std::string_view lowered, std::uint32_t id) {
        const auto* p = reinterpret_cast<const unsigned char*>(lowered.data());
        for (std::size_t i = 0; i + 3 <= lowered.size(); ++i) {
            const std::uint32_t t = trigramAt(p + i);
            if (holdsSpace(t)) continue;
            std::unique_ptr<std::uint32_t[]>& block = blocks_[t >> 8];
            if (!block) block = std::make_unique<std::uint32_t[]>(256);
            std::uint32_t& s = block[t & 0xff];
            if (s == 0) {
                s = std::uint32_t(slots_.size());
                slots_.emplace_back();
                slots_.back().trigram = t;
            }
            Slot& slot = slots_[s];
            if (slot.count != 0 && slot.last == id) continue;
            appendVarint(slot.bytes, slot.count == 0 ? id : id - slot.last);
            slot.last = id;
            ++slot.count;
        }
    }

    // The slots in the order of their trigrams.
    std::vector<std::uint32_t> sorted() const {
        std::vector<std::uint32_t> order(slots_.size() - 1);
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = std::uint32_t(i + 1);
        std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
            return slots_[a].trigram < slots_[b].trigram;
        });
        return order;
    }

    struct Slot {
        std::uint32_t trigram = 0, last = 0, count = 0;
        std::string bytes;
    };
    const Slot& slot(std::uint32_t s) const { return slots_[s]; }
    std::uint64_t postingBytes() const {
        std::uint64_t n = 0;
        for (const Slot& s : slots_) n += s.bytes.size();
        return n;
    }

private:
    // The slot of each trigram, by its first two bytes and then its last: blocks only for the
    // pairs that occur.
    std::vector<std::unique_ptr<std::uint32_t[]>> blocks_;
    std::vector<Slot> slots_;
};

// What one pass over the listing gathers.
class IndexContent {
public:
    IndexContent(TextKind kind, const CodePage& codePage)
        : kind_(kind),
          codePage_(codePage),
          textPage_(kind == TextKind::Utf8 ? CodePage::utf8() : codePage) {}

    // One line (its kept part) that starts at offset; false when the listing is too large for
    // the index's 32-bit numbers.
    bool line(std::string_view text, std::uint64_t offset) {
        switch (listing::classifyLine(text)) {
            case listing::LineKind::Volume:
                listing::markerValue(text, listing::kVolumeMarker, volume_, textPage_);
                changed_ = true;
                return true;
            case listing::LineKind::Directory:
                listing::markerValue(text, listing::kDirectoryMarker, folder_, textPage_);
                changed_ = true;
                return true;
            case listing::LineKind::File:
                break;
            default:
                return true;
        }
        if (lineOffsets_.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
        const auto line = std::uint32_t(lineOffsets_.size());
        if (segments_.empty() || offset - segments_.back().base > kMaxRelative ||
            (changed_ && (volume_ != volumeText(segments_.back().volume) ||
                          folder_ != folderText(segments_.back())))) {
            if (!newSegment(offset, line)) return false;
        }
        changed_ = false;
        lineOffsets_.push_back(std::uint32_t(offset - segments_.back().base));
        // The name part lies in the first columns, whatever the locale's size format; in UTF-8
        // a column is a character.
        const std::size_t namePart = kind_ == TextKind::Utf8
                                         ? utf8::offsetOf(text, listing::kNamePartEnd)
                                         : std::min(text.size(), listing::kNamePartEnd);
        lowered_.clear();
        lowerMatchText(kind_, codePage_, text.substr(0, namePart), lowered_);
        names_.addText(lowered_, line);
        return true;
    }

    template <typename Put>
    void write(Put put, const FileStamp& identity) const {
        IndexHeader h;
        std::memcpy(h.magic, kMagic, sizeof kMagic);
        h.version = kFormatVersion;
        h.kind = std::uint32_t(kind_);
        h.byteOrder = kByteOrder;
        h.listing = identity;
        h.fileLines = lineOffsets_.size();
        h.segments = segments_.size();
        h.volumes = volumes_.size();
        const std::vector<std::uint32_t> nameOrder = names_.sorted();
        const std::vector<std::uint32_t> folderOrder = folders_.sorted();
        const std::uint64_t sizes[kSectionCount] = {
            segments_.size() * sizeof(Segment),
            lineOffsets_.size() * sizeof(std::uint32_t),
            volumes_.size() * sizeof(TextRef),
            texts_.size(),
            nameOrder.size() * sizeof(KeyEntry),
            names_.postingBytes(),
            folderOrder.size() * sizeof(KeyEntry),
            folders_.postingBytes(),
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
        const std::vector<std::uint64_t> sums = body(h, pages, [](const void*, std::size_t) {});
        h.pageSumsChecksum = checksumOf(sums.data(), sums.size() * sizeof(std::uint64_t));
        h.checksum = checksumOf(&h, sizeof h);
        put(&h, sizeof h);
        body(h, pages, put);
        put(sums.data(), sums.size() * sizeof(std::uint64_t));
    }

    std::int64_t fileLines() const { return std::int64_t(lineOffsets_.size()); }

private:
    // The sections after the header, handed to put; gives the sum of each page.
    template <typename Put>
    std::vector<std::uint64_t> body(const IndexHeader& h, std::uint64_t pages, Put put) const {
        const std::vector<std::uint32_t> nameOrder = names_.sorted();
        const std::vector<std::uint32_t> folderOrder = folders_.sorted();
        std::vector<std::uint64_t> pageSums;
        pageSums.reserve(pages);
        std::string page;
        page.reserve(kPageSize);
        const auto putPaged = [&](const void* bytes, std::size_t n) {
            put(bytes, n);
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
        const auto keys = [&](Section keySection, Section postings, const PostingTable& table,
                              const std::vector<std::uint32_t>& order) {
            std::vector<KeyEntry> entries;
            entries.reserve(order.size());
            std::uint64_t listAt = 0;
            for (std::uint32_t s : order) {
                const PostingTable::Slot& slot = table.slot(s);
                entries.push_back(
                    {slot.trigram, slot.count, listAt, std::uint32_t(slot.bytes.size()), 0});
                listAt += slot.bytes.size();
            }
            putSection(keySection, entries.data(), entries.size() * sizeof(KeyEntry));
            bool first = true;
            for (std::uint32_t s : order) {
                const std::string& bytes = table.slot(s).bytes;
                if (first) {
                    putSection(postings, bytes.data(), bytes.size());
                    first = false;
                } else {
                    putPaged(bytes.data(), bytes.size());
                    written += bytes.size();
                }
            }
            if (first) putSection(postings, nullptr, 0);
        };
        keys(kNameKeys, kNamePostings, names_, nameOrder);
        keys(kFolderKeys, kFolderPostings, folders_, folderOrder);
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
        const auto id = std::uint32_t(segments_.size());
        segments_.push_back(s);
        lowered_.clear();
        lowerMatchText(kind_, codePage_, folder_, lowered_);
        folders_.addText(lowered_, id);
        return true;
    }

    const TextKind kind_;
    const CodePage& codePage_;
    const CodePage& textPage_;  // how volume and directory texts read: the listing's encoding
    std::string volume_, folder_;
    bool changed_ = false;
    std::vector<Segment> segments_;
    std::vector<std::uint32_t> lineOffsets_;
    std::vector<TextRef> volumes_;
    std::string texts_;
    PostingTable names_, folders_;
    std::string lowered_;
};

// Splits a listing into lines as the search's reader does (CR LF, a lone CR or a lone LF; the
// last line may have no end) and hands each line's kept part on with its offset. The text
// begins at offset textStart (after the byte order mark of a UTF-8 listing).
class LineSplitter {
public:
    template <typename Line>
    int read(int fd, std::int64_t size, std::int64_t textStart, const std::atomic<bool>* stop,
             Line line) {
        constexpr std::size_t kBlock = std::size_t(1) << 20;
        constexpr std::size_t kKept = listing::kKeptLineLength;
        std::vector<char> buf(kBlock + kKept + 2);
        std::size_t have = 0;                   // bytes in buf
        auto bufAt = std::uint64_t(textStart);  // offset of buf[0] in the file
        std::int64_t readAt = textStart;
        bool skipping = false;   // in a long line, past its kept part
        bool crPending = false;  // the last byte seen was a CR that ended a line
        for (;;) {
            if (stop && stop->load(std::memory_order_relaxed)) return -2;
            const std::size_t want = std::min<std::int64_t>(kBlock, size - readAt);
            ssize_t n = 0;
            if (want > 0) {
                do n = ::pread(fd, buf.data() + have, want, readAt);
                while (n < 0 && errno == EINTR);
                if (n < 0) return errno;
                if (n == 0) return -1;  // cut short while read
            }
            readAt += n;
            have += std::size_t(n);
            const bool atEnd = readAt >= size;
            std::size_t pos = 0;
            if (crPending && have > 0) {
                if (buf[0] == '\n') pos = 1;
                crPending = false;
            }
            while (pos < have) {
                if (skipping) {
                    const std::size_t t = findEnd(buf.data(), pos, have);
                    if (t == have) {
                        pos = have;
                        break;
                    }
                    skipping = false;
                    pos = afterEnd(buf.data(), t, have, crPending);
                    continue;
                }
                const std::size_t t = findEnd(buf.data(), pos, std::min(have, pos + kKept + 1));
                if (t < have && t <= pos + kKept) {
                    if (buf[t] == '\r' && t + 1 == have && !atEnd) break;  // an LF may follow
                    line(std::string_view(buf.data() + pos, t - pos), bufAt + pos);
                    pos = afterEnd(buf.data(), t, have, crPending);
                } else if (have - pos > kKept) {
                    // Longer than what is kept: the rest up to its end is skipped unread.
                    line(std::string_view(buf.data() + pos, kKept), bufAt + pos);
                    pos += kKept;
                    skipping = true;
                } else if (atEnd) {
                    line(std::string_view(buf.data() + pos, have - pos), bufAt + pos);
                    pos = have;
                } else {
                    break;
                }
            }
            if (atEnd && pos >= have) return 0;
            std::memmove(buf.data(), buf.data() + pos, have - pos);
            bufAt += pos;
            have -= pos;
        }
    }

private:
    static std::size_t findEnd(const char* p, std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i)
            if (p[i] == '\r' || p[i] == '\n') return i;
        return to;
    }
    // The position after the line end at t; a CR at the end of the buffer may have its LF in
    // the next block.
    static std::size_t afterEnd(const char* p, std::size_t t, std::size_t have, bool& crPending) {
        if (p[t] == '\r') {
            if (t + 1 < have) return p[t + 1] == '\n' ? t + 2 : t + 1;
            crPending = true;
        }
        return t + 1;
    }
};

}  // namespace

BuildResult buildIndexFile(const QString& listingPath, const QString& indexPath,
                           const CodePage& codePage, const std::atomic<bool>* stop) {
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
    char first[3] = {};
    const ssize_t got = ::pread(fd, first, sizeof first, 0);
    const TextKind kind = textKindOf(std::string_view(first, got > 0 ? std::size_t(got) : 0));
    if (!indexable(kind)) {
        result.outcome = BuildResult::Outcome::NotIndexable;
        return result;
    }
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    auto content = std::make_unique<IndexContent>(kind, codePage);
    bool fits = true;
    // The mark is no part of the first line.
    const std::int64_t textStart =
        kind == TextKind::Utf8 ? std::int64_t(utf8::kMark.size()) : std::int64_t(0);
    const int readError = LineSplitter().read(fd, identity.size, textStart, stop,
                                              [&](std::string_view line, std::uint64_t offset) {
                                                  if (fits) fits = content->line(line, offset);
                                              });
    if (readError == -2) {
        result.outcome = BuildResult::Outcome::Stopped;
        return result;
    }
    FileStamp after;
    if (readError == -1 || (readError == 0 && (!stampOf(fd, after) || !(after == identity))))
        return fail(QStringLiteral("the file changed while it was read"));
    if (readError != 0) return fail(reason(readError));
    if (!fits) return fail(QStringLiteral("too large for an index"));

    AtomicFile file;
    if (const FsError e = file.open(indexPath)) return fail(e.description());
    FsError writeError;
    content->write(
        [&](const void* bytes, std::size_t n) {
            if (writeError || n == 0) return;
            file.pending().append(static_cast<const char*>(bytes), n);
            if (file.wantsFlush()) writeError = file.flush();
        },
        identity);
    if (!writeError) writeError = file.commit();
    if (writeError) return fail(writeError.description());
    result.outcome = BuildResult::Outcome::Built;
    result.fileLines = content->fileLines();
    result.indexBytes = 0;
    struct stat st;
    if (::stat(QFile::encodeName(indexPath).constData(), &st) == 0) result.indexBytes = st.st_size;
    return result;
}

}  // namespace brindle::search_index
