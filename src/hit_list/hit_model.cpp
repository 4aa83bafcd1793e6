/*
 * Keeps hits in parts of compact records and shows them to views as a table. Rows come in one by
 * one through directory() and hit(), or as whole parts through append() and take(), and stay
 * pending until publish() announces them. A record's number is its place in order of arrival;
 * pieceEnd_ leads from that number to its part, and order_ from a view row to that number once the
 * list is sorted. Sorting rearranges order_ alone, never the records, and texts are decoded from
 * the parts' bytes on request.
 */
#include "hit_list/hit_model.h"

#include <QColor>
#include <algorithm>
#include <cstring>

#include "hit_list/hit_colours.h"
#include "hit_list/hit_order.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "search/hit_row_format.h"

namespace brindle {

HitModel::HitModel(const CodePage& codePage, const Locale& locale, QObject* parent)
    : QAbstractTableModel(parent), codePage_(codePage), locale_(locale) {}

// Texts are noted as offsets, not pointers, because the part's text can move in memory as it
// grows.
void HitModel::Part::addDir(std::string_view volume, std::string_view folder, HitSource source,
                            const CodePage* page) {
    Dir dir;
    // Consecutive directories of one volume share its text.
    if (!dirs.empty() && volumeOf(dirs.back()) == volume) {
        dir.volume = dirs.back().volume;
    } else {
        dir.volume = text.size();
        text.append(volume);
    }
    dir.volumeLength = std::uint32_t(volume.size());
    dir.folder = text.size();
    dir.folderLength = std::uint32_t(folder.size());
    text.append(folder);
    dir.source = source;
    dir.page = page;
    dirs.push_back(dir);
}

void HitModel::Part::addHit(const Hit& hit) {
    Record r;
    r.size = hit.size;
    r.dateSecs = hit.date.secs;
    // A name longer than 65535 bytes is cut, and the same length is used for the append below, so
    // that record and text agree.
    r.nameLength = std::uint16_t(std::min<std::size_t>(hit.name.size(), 0xFFFF));
    r.nameOffset = text.size();
    r.dir = std::uint32_t(dirs.size() - 1);
    r.score = std::uint8_t(hit.score);
    text.append(hit.name.data(), r.nameLength);
    records.push_back(r);
}

void HitModel::Part::clear() {
    dirs.clear();
    records.clear();
    text.clear();
}

HitModel::Part& HitModel::openPiece() {
    if (!open_) {
        Part piece;
        piece.records.reserve(kPieceRows);
        pieces_.push_back(std::move(piece));
        // The new part holds no rows yet, so its end equals the end of the part before; hit() then
        // counts it up.
        pieceEnd_.push_back(rowsHeld());
        open_ = true;
    }
    return pieces_.back();
}

void HitModel::directory(std::string_view volume, std::string_view folder, HitSource source,
                         const CodePage& page) {
    openPiece().addDir(volume, folder, source, &page);
}

void HitModel::hit(const Hit& hit) {
    // A full part is closed only when another hit comes: the 65537th hit opens the second part. A
    // directory() call in between still goes to the full part and is carried over below.
    if (open_ && pieces_.back().records.size() >= kPieceRows) open_ = false;
    if (!open_) {
        // A new part goes on in the directory in force.
        std::string volume, folder;
        HitSource source = HitSource::Main;
        const CodePage* page = &codePage_;
        // With no earlier part, the hit goes under empty texts, as a main listing row in the
        // model's own encoding.
        if (!pieces_.empty() && !pieces_.back().dirs.empty()) {
            const Part& last = pieces_.back();
            // Copied rather than viewed, since openPiece() can make pieces_ reallocate and move
            // the part these bytes lie in.
            volume = last.volumeOf(last.dirs.back());
            folder = last.folderOf(last.dirs.back());
            source = last.dirs.back().source;
            page = last.dirs.back().page;
        }
        openPiece().addDir(volume, folder, source, page);
    }
    pieces_.back().addHit(hit);
    largestSize_ = std::max(largestSize_, hit.size);
    ++pieceEnd_.back();
}

void HitModel::Rows::directory(std::string_view volume, std::string_view folder, HitSource source,
                               const CodePage& page) {
    part_.addDir(volume, folder, source, &page);
}

void HitModel::Rows::hit(const Hit& hit) {
    // Hits that come before any directory still need one to refer to. No model is at hand here, so
    // the default page stands in for its encoding.
    if (part_.dirs.empty()) part_.addDir({}, {}, HitSource::Main, &CodePage::defaultPage());
    part_.addHit(hit);
    largestSize_ = std::max(largestSize_, hit.size);
}

void HitModel::Rows::reserve(std::size_t hits, std::size_t textBytes) {
    part_.records.reserve(hits);
    part_.text.reserve(textBytes);
}

void HitModel::Rows::append(Rows& other) {
    appendCopy(other);
    other.clear();
}

// Directory numbers and text offsets are relative to their part, so each is shifted by what this
// one held before. With 2 directories and 40 bytes here, a record with dir 1 and nameOffset 10
// becomes dir 3 and nameOffset 50.
void HitModel::Rows::appendCopy(const Rows& other) {
    Part& to = part_;
    const Part& from = other.part_;
    const auto dirBase = std::uint32_t(to.dirs.size());
    // Taken before the text is appended; afterwards the size would include the bytes of other and
    // shift each offset too far.
    const auto textBase = std::uint64_t(to.text.size());
    to.text.append(from.text);
    for (Dir dir : from.dirs) {
        dir.volume += textBase;
        dir.folder += textBase;
        to.dirs.push_back(dir);
    }
    for (Record r : from.records) {
        r.dir += dirBase;
        r.nameOffset += textBase;
        to.records.push_back(r);
    }
    largestSize_ = std::max(largestSize_, other.largestSize_);
}

// Works in one pass, since records go into the last directory and so those of one directory lie
// together. The scorer hears of a directory once, before its first row, and out gets a directory
// only when one of its rows is kept, so no empty ones are carried along.
HitModel::Rows HitModel::Rows::rescored(Rescorer& scorer) const {
    Rows out;
    constexpr auto kNone = ~std::uint32_t(0);
    std::uint32_t scored = kNone, added = kNone;  // the directories given to scorer, to out
    for (const Record& r : part_.records) {
        const Dir& d = part_.dirs[r.dir];
        if (r.dir != scored) {
            scorer.directory(part_.folderOf(d), *d.page);
            scored = r.dir;
        }
        const std::string_view name = part_.textAt(r.nameOffset, r.nameLength);
        const int score = scorer.score(name);
        // Zero is a valid score and keeps the row; only a negative one drops it.
        if (score < 0) continue;
        if (r.dir != added) {
            out.part_.addDir(part_.volumeOf(d), part_.folderOf(d), d.source, d.page);
            added = r.dir;
        }
        Record kept = r;
        kept.score = std::uint8_t(score);
        kept.nameOffset = out.part_.text.size();
        kept.dir = std::uint32_t(out.part_.dirs.size() - 1);
        out.part_.text.append(name);
        out.part_.records.push_back(kept);
        out.largestSize_ = std::max(out.largestSize_, r.size);
    }
    return out;
}

void HitModel::Rows::clear() {
    part_.clear();
    largestSize_ = 0;
}

// Gives the directory last announced, even if no hit followed it. When there is none, the four
// outputs are left untouched.
bool HitModel::Rows::lastDirectory(std::string& volume, std::string& folder, HitSource& source,
                                   const CodePage*& page) const {
    if (part_.dirs.empty()) return false;
    const Dir& d = part_.dirs.back();
    volume.assign(part_.volumeOf(d));
    folder.assign(part_.folderOf(d));
    source = d.source;
    page = d.page;
    return true;
}

std::unique_ptr<HitSink> HitModel::gatherer() const { return std::make_unique<Rows>(); }

void HitModel::take(HitSink& gathered) {
    // The cast is unchecked: gathered must be a Rows, such as gatherer() makes.
    auto& rows = static_cast<Rows&>(gathered);
    append(std::move(rows));
    // append() returns early when there are no records and leaves any directories in place, so the
    // sink is emptied here in either case.
    rows.clear();
}

void HitModel::append(Rows&& rows) {
    if (rows.part_.records.empty()) return;
    largestSize_ = std::max(largestSize_, rows.largestSize_);
    // Must come before the part is moved away, while its records can still be counted. With 100
    // rows held and 40 taken in, the new end is 140.
    pieceEnd_.push_back(rowsHeld() + rows.part_.records.size());
    pieces_.push_back(std::move(rows.part_));
    // Closes the part just added, so that a later hit() starts one of its own instead of growing
    // the gathered one.
    open_ = false;
    rows.clear();
}

void HitModel::flush() { publish(int(rowsHeld())); }

// Moves the border between published and pending rows. With 1000 held, 200 published and most at
// 300, rows 200 to 499 are announced and the result is false, as 500 are still pending. A negative
// most counts as 0.
bool HitModel::publish(int most) {
    const int held = int(rowsHeld());
    const int total = std::min(held, published_ + std::max(most, 0));
    // Nothing to add, so no insertion is announced; the result still tells whether all rows are
    // out.
    if (total == published_) return published_ == held;
    beginInsertRows({}, published_, total - 1);
    // In a sorted list new rows go to the end in order of arrival, and stay there until the next
    // sort(). An empty order_ needs no entries, as row and record number are then the same.
    if (!order_.empty())
        for (int i = published_; i < total; ++i) order_.push_back(std::uint32_t(i));
    // Changed only between the begin and end calls, because rowCount() reports this number to the
    // views.
    published_ = total;
    endInsertRows();
    return published_ == held;
}

// Dropping order_ as well means that rows added later show in order of arrival until sort() is
// called again.
void HitModel::clear() {
    beginResetModel();
    pieces_.clear();
    open_ = false;
    pieceEnd_.clear();
    largestSize_ = 0;
    order_.clear();
    published_ = 0;
    endResetModel();
}

// Finds the first part whose end lies beyond the record. With ends 3, 3 and 5, record 3 skips both
// ends of 3, the second being a part without rows, and is the first record of the third part. The
// record must be below rowsHeld().
HitModel::At HitModel::at(std::size_t record) const {
    const std::size_t p = std::size_t(std::upper_bound(pieceEnd_.begin(), pieceEnd_.end(), record) -
                                      pieceEnd_.begin());
    const std::size_t first = p == 0 ? 0 : pieceEnd_[p - 1];
    return {&pieces_[p], &pieces_[p].records[record - first]};
}

HitModel::At HitModel::recordAt(int row) const {
    return at(order_.empty() ? std::size_t(row) : order_[std::size_t(row)]);
}

// Volume, folder and name are decoded with the page of the row's own directory, since rows from
// listings in different encodings can stand side by side. The row is not checked here; data() does
// that for views.
QString HitModel::text(int row, int column) const {
    const At a = recordAt(row);
    const Record& r = *a.record;
    const Dir& d = dirOf(a);
    std::string out;
    switch (column) {
        case Match:
            hit_row::appendMatch(out, r.score);
            return QString::fromLatin1(out.data(), qsizetype(out.size()));
        case Volume:
            return d.page->toUnicode(a.piece->volumeOf(d));
        case Folder:
            return d.page->toUnicode(a.piece->folderOf(d));
        case Name:
            return d.page->toUnicode(nameOf(a));
        case Size:
            hit_row::appendSize(out, r.size, locale_);
            return QString::fromUtf8(out.data(), qsizetype(out.size()));
        case Date:
            hit_row::appendDate(out, DateTime{r.dateSecs}, locale_);
            return QString::fromUtf8(out.data(), qsizetype(out.size()));
        default:
            return {};
    }
}

HitSource HitModel::source(int row) const { return dirOf(recordAt(row)).source; }

QRgb HitModel::colour(int row) const { return sourceColour(source(row)); }

bool HitModel::fromUtf8Listing(int row) const { return dirOf(recordAt(row)).page->isUtf8(); }

// Rows have no children, so a valid parent gives 0. Pending rows are not counted, which keeps
// views from asking for them.
int HitModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : published_;
}

int HitModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant HitModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= published_) return {};
    switch (role) {
        case Qt::DisplayRole:
            return text(index.row(), index.column());
        case Qt::ForegroundRole:
            if (index.column() == Match) return QColor(colour(index.row()));
            return {};
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return int(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

QVariant HitModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // In the order of the Column enum, which indexes this array.
    static const char* const headers[ColumnCount] = {"Match", "Volume", "Folder",
                                                     "Name",  "Size",   "Date"};
    if (orientation != Qt::Horizontal || section < 0 || section >= ColumnCount) return {};
    if (role == Qt::DisplayRole) return QString::fromLatin1(headers[section]);
    if (role == Qt::TextAlignmentRole)
        return int((section == Size ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

// Sorts the published rows, starting from the order now shown. As equal rows keep that order,
// sorting by Name and then by Folder leaves the names sorted within each folder.
void HitModel::sort(int column, Qt::SortOrder order) {
    if (column < 0 || column >= ColumnCount) return;
    // Sent before the persistent indexes are listed, because selections and views may create
    // theirs in answer to this signal.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList before = persistentIndexList();
    std::vector<std::uint32_t> oldOrder = std::move(order_);
    if (oldOrder.empty()) {
        oldOrder.resize(std::size_t(published_));
        for (int i = 0; i < published_; ++i) oldOrder[std::size_t(i)] = std::uint32_t(i);
    }
    order_ = sortedOrder(oldOrder, Column(column), order == Qt::DescendingOrder);

    // Keep persistent indexes (the selection) on their records.
    if (!before.isEmpty()) {
        // The inverse of order_: for order_ 2, 0, 1 it holds 1, 2, 0. An index is followed from
        // its old row to the record through oldOrder, and from there to the new row; record 0 ends
        // up in row 1.
        std::vector<std::uint32_t> rowOf(order_.size());
        for (std::size_t i = 0; i < order_.size(); ++i) rowOf[order_[i]] = std::uint32_t(i);
        QModelIndexList after;
        after.reserve(before.size());
        for (const QModelIndex& idx : before)
            after.append(index(int(rowOf[oldOrder[std::size_t(idx.row())]]), idx.column()));
        changePersistentIndexList(before, after);
    }
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

std::vector<std::uint32_t> HitModel::sortedOrder(const std::vector<std::uint32_t>& current,
                                                 Column column, bool descending) const {
    // The model's own table folds case for all rows, whatever page their directory has; sorting
    // compares bytes, not decoded text.
    const unsigned char* lower = codePage_.lowerTable().data();
    const std::size_t n = current.size();
    std::vector<hit_order::Key> keys(n);

    if (column == Volume || column == Folder) {
        // Rows of one directory share its text: the texts are ranked once, the rows sort by rank.
        std::vector<std::string_view> texts;
        std::vector<std::uint32_t> textOfDir;
        // Turns a directory number within a part into one across all parts. If the first part has
        // 2 directories, directory 1 of the second part is entry 2 + 1 = 3 of textOfDir.
        std::vector<std::size_t> firstDir;  // of each part, in textOfDir
        for (const Part& piece : pieces_) {
            firstDir.push_back(textOfDir.size());
            for (const Dir& dir : piece.dirs) {
                const std::string_view text =
                    column == Volume ? piece.volumeOf(dir) : piece.folderOf(dir);
                // Consecutive directories of one volume share its bytes.
                if (texts.empty() || texts.back().data() != text.data() ||
                    texts.back().size() != text.size())
                    texts.push_back(text);
                textOfDir.push_back(std::uint32_t(texts.size() - 1));
            }
        }
        // Equal texts get equal ranks even when stored in several places, so rows of one folder
        // spread over many parts still compare as equal.
        const std::vector<std::uint32_t> rank = hit_order::rankTexts(texts, lower);
        // The body runs on several threads at once. Each writes its own range of keys and
        // otherwise only reads, so no lock is needed.
        hit_order::forParts(n, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const At a = at(current[i]);
                const std::size_t dir =
                    firstDir[std::size_t(a.piece - pieces_.data())] + a.record->dir;
                keys[i] = hit_order::valueKey(rank[textOfDir[dir]], std::uint32_t(i));
            }
        });
        hit_order::sortKeys(keys, descending, lower);
    } else if (column == Name) {
        // The keys point into the parts' text, so the parts must not change until the sort is
        // done.
        hit_order::forParts(n, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i)
                keys[i] = hit_order::textKey(nameOf(at(current[i])), lower, std::uint32_t(i));
        });
        hit_order::sortKeys(keys, descending, lower);
    } else {
        // Signed values in the key's unsigned order.
        auto value = [](std::int64_t v) { return std::uint64_t(v) ^ (std::uint64_t(1) << 63); };
        hit_order::forParts(n, [&](std::size_t from, std::size_t to) {
            for (std::size_t i = from; i < to; ++i) {
                const Record& r = *at(current[i]).record;
                // Flipping the top bit puts negative numbers first: -1 becomes 0x7FFFFFFFFFFFFFFF
                // and 0 becomes 0x8000000000000000. A score is unsigned already and goes in as it
                // is.
                const std::uint64_t v = column == Match  ? r.score
                                        : column == Size ? value(r.size)
                                                         : value(r.dateSecs);
                keys[i] = hit_order::valueKey(v, std::uint32_t(i));
            }
        });
        hit_order::sortKeys(keys, descending, lower);
    }

    std::vector<std::uint32_t> sorted(n);
    hit_order::forParts(n, [&](std::size_t from, std::size_t to) {
        // A key's pos is a place in current, not a record number. With current 5, 3, 9 and keys
        // sorted to pos 2, 0, 1, the result is 9, 5, 3.
        for (std::size_t i = from; i < to; ++i) sorted[i] = current[keys[i].pos];
    });
    return sorted;
}

// Counts capacity rather than size, so a part opened by openPiece() weighs in with its full
// reserve of records from the start.
std::size_t HitModel::memoryUsed() const {
    std::size_t total = pieceEnd_.capacity() * sizeof(std::size_t) +
                        order_.capacity() * sizeof(std::uint32_t) +
                        pieces_.capacity() * sizeof(Part);
    for (const Part& piece : pieces_)
        total += piece.records.capacity() * sizeof(Record) + piece.text.capacity() +
                 piece.dirs.capacity() * sizeof(Dir);
    return total;
}

}  // namespace brindle
