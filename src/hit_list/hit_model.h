#pragma once

#include <QAbstractTableModel>
#include <QRgb>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/hit_sink.h"

namespace brindle {

class CodePage;
class Locale;

// The hit list's rows: Match, Volume, Folder, Name, Size, Date. Rows arrive through the HitSink
// side and are published to views in batches at each flush(), so that a view stays responsive
// while a million hits arrive. Hits of one directory share their Volume and Folder texts; a hit
// costs a fixed record plus its name's own bytes. Column texts are made when a view asks.
class HitModel : public QAbstractTableModel, public HitSink {
    Q_OBJECT
public:
    enum Column { Match, Volume, Folder, Name, Size, Date, ColumnCount };

    HitModel(const CodePage& codePage, const Locale& locale, QObject* parent = nullptr);

    // HitSink
    void directory(std::string_view volume, std::string_view folder, HitSource source,
                   const CodePage& page) override;
    void hit(const Hit& hit) override;
    void flush() override;
    // Publishes at most this many of the pending rows (each row published costs the views some
    // work); true when none is left pending.
    bool publish(int most);
    // Rows taken in and not yet published.
    int pending() const { return int(rowsHeld()) - published_; }
    // The parallel scan gathers hits as Rows on its threads.
    std::unique_ptr<HitSink> gatherer() const override;
    void take(HitSink& gathered) override;

    // Rows gathered on another thread, in the model's own layout, so that taking them in costs
    // the model's thread little more than a copy: append() adds them as pending rows.
    class Rows;
    void append(Rows&& rows);

    // Removes all rows (published and pending).
    void clear();

    // The texts of a row's columns, as the list shows them (row in view order).
    QString text(int row, int column) const;
    HitSource source(int row) const;
    QRgb colour(int row) const;  // the source's colour
    // Whether the row's listing file is UTF-8 (its texts then name a file exactly).
    bool fromUtf8Listing(int row) const;
    // The largest size in bytes of any row, published or pending; 0 for none.
    std::int64_t largestSize() const { return largestSize_; }

    // QAbstractTableModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Match and Size sort by value, Date by date, the others as text.
    void sort(int column, Qt::SortOrder order) override;

    // Bytes held, for the memory benchmark.
    std::size_t memoryUsed() const;

private:
    // A directory's texts are spans of its part's text, beside the names: a directory costs no
    // allocation of its own, which matters when hits are gathered on many threads at once.
    struct Dir {
        std::uint64_t volume, folder;  // offsets into the part's text
        std::uint32_t volumeLength, folderLength;
        HitSource source;
        const CodePage* page;  // the encoding of the texts of the directory and its rows
    };
    struct Record {
        std::int64_t size;
        std::int64_t dateSecs;
        std::uint64_t nameOffset;
        std::uint32_t dir;
        std::uint16_t nameLength;  // a name part holds at most 69 characters, 276 bytes in UTF-8
        std::uint8_t score;
    };
    // Rows in one piece of memory: the records, their directories, and the text of both.
    struct Part {
        std::vector<Dir> dirs;
        std::vector<Record> records;  // dir into dirs, nameOffset into text
        std::string text;
        void addDir(std::string_view volume, std::string_view folder, HitSource source,
                    const CodePage* page);
        void addHit(const Hit& hit);  // in the last directory; there must be one
        std::string_view textAt(std::uint64_t offset, std::uint32_t length) const {
            return std::string_view(text.data() + offset, length);
        }
        std::string_view volumeOf(const Dir& d) const { return textAt(d.volume, d.volumeLength); }
        std::string_view folderOf(const Dir& d) const { return textAt(d.folder, d.folderLength); }
        void clear();
    };
    // Rows are kept in parts: parts gathered on another thread stay as they came, so that taking
    // them in costs this thread no copy; rows added one by one fill parts of kPieceRows. A part
    // never grows past that, so no growth copies more than a part.
    struct At {
        const Part* piece;
        const Record* record;
    };
    static constexpr std::size_t kPieceRows = 65536;
    Part& openPiece();  // the part that hit() and directory() add to
    std::size_t rowsHeld() const { return pieceEnd_.empty() ? 0 : pieceEnd_.back(); }
    At at(std::size_t record) const;  // record: in the order rows came
    static std::string_view nameOf(At a) {
        return a.piece->textAt(a.record->nameOffset, a.record->nameLength);
    }
    static const Dir& dirOf(At a) { return a.piece->dirs[a.record->dir]; }
    At recordAt(int row) const;
    // The rows of current (record numbers in view order) sorted by a column; rows that compare
    // equal keep their order in current.
    std::vector<std::uint32_t> sortedOrder(const std::vector<std::uint32_t>& current, Column column,
                                           bool descending) const;

    const CodePage& codePage_;
    const Locale& locale_;
    std::vector<Part> pieces_;
    bool open_ = false;                  // hit() and directory() may add to pieces_.back()
    std::vector<std::size_t> pieceEnd_;  // the rows held up to the end of each piece
    std::vector<std::uint32_t> order_;   // view order after a sort; empty while unsorted
    int published_ = 0;
    std::int64_t largestSize_ = 0;
};

class HitModel::Rows : public HitSink {
public:
    void directory(std::string_view volume, std::string_view folder, HitSource source,
                   const CodePage& page) override;
    void hit(const Hit& hit) override;
    bool empty() const { return part_.records.empty(); }
    std::size_t size() const { return part_.records.size(); }
    std::size_t textSize() const { return part_.text.size(); }
    // Room for this many hits and bytes of text, so that filling them allocates nothing more.
    void reserve(std::size_t hits, std::size_t textBytes);
    // Adds the rows of other after these ones, and empties other.
    void append(Rows& other);
    // Adds a copy of the rows of other after these ones.
    void appendCopy(const Rows& other);
    void clear();
    // The volume, folder, source and encoding of the last rows; false when there are none.
    bool lastDirectory(std::string& volume, std::string& folder, HitSource& source,
                       const CodePage*& page) const;

    // Gives each row its score for another query: a directory() call before the rows of each
    // folder, then score() for each row.
    class Rescorer {
    public:
        virtual ~Rescorer() = default;
        // The folder of the rows that follow, in the encoding of page.
        virtual void directory(std::string_view folder, const CodePage& page) = 0;
        // The row's score, or -1 when the row is no hit.
        virtual int score(std::string_view name) = 0;
    };
    // The rows that scorer keeps, in their order, each with the score it gave.
    Rows rescored(Rescorer& scorer) const;

private:
    friend class HitModel;
    Part part_;
    std::int64_t largestSize_ = 0;
};

}  // namespace brindle
