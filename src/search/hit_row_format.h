#pragma once

// The texts of a hit row, as the hit list shows them and brindle-cli prints them:
//   Match   the score in three digits and "%": 075%, 100%
//   Volume, Folder, Name   code-page bytes, shown in Unicode (UTF-8 when printed)
//   Size    the bytes in megabytes, two decimals in the locale, and "mb": 5.00mb
//   Date    "mmm, dd yy" in the locale: Mar, 14 04

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/date_time.h"
#include "platform/locale_format.h"
#include "search/hit_sink.h"

namespace brindle {

class CodePage;

namespace hit_row {
void appendMatch(std::string& out, int score);
void appendSize(std::string& out, std::int64_t bytes, const Locale& locale);
void appendDate(std::string& out, DateTime date, const Locale& locale);
}  // namespace hit_row

// Whole rows as brindle-cli prints them: the six columns in UTF-8, separated by TAB and ended
// by LF, each row written in place, a million of them cheaply: the texts that hits share (the
// volume and folder, the day) are made once, and the date is taken from its text.
class HitRowWriter {
public:
    HitRowWriter(const CodePage& codePage, const Locale& locale);

    // The volume and folder of the hits that follow, and the encoding of their texts.
    void setDirectory(std::string_view volume, std::string_view folder, const CodePage& page);
    // The most bytes that write() puts down for a hit whose name has nameLength bytes.
    std::size_t room(std::size_t nameLength) const {
        return 8 + kScoreRoom + prefix_.size() + 3 * nameLength + Locale::kMegabytesRoom + dayRoom_;
    }
    // Writes the row of hit at out, which has room(hit.name.size()) bytes; returns its end.
    // Reads the date from hit.dateText.
    char* write(char* out, const Hit& hit);

private:
    static constexpr std::size_t kScoreRoom = 16;  // "-2147483648%" and more
    static constexpr std::size_t kShortPrefix = 64;

    // A date in the locale's own form for reading at speed is written from its calendar day,
    // with the month's text kept and the day and year put down as digits: nothing is looked
    // up, so no table is filled or faulted in. A date in another form, or a day that does not
    // exist, is read and written out each time.
    static constexpr std::size_t kMonthRoom = 16;
    static constexpr std::size_t kDayTail = 7;  // ", dd yy"
    char* writeDay(char* out, std::string_view dateText);

    const CodePage* page_;
    const Locale& locale_;
    char scores_[101][4];  // "000%" to "100%"
    std::string prefix_;   // TAB volume TAB folder TAB, padded to kShortPrefix
    std::size_t prefixLength_ = 0;
    std::size_t dayRoom_ = 0;
    // The month's text of a day, padded to kMonthRoom; no months at all when the locale's month
    // date is not that text and the tail.
    char months_[12][kMonthRoom] = {};
    std::uint8_t monthLength_[12] = {};
    bool monthsKept_ = false;
    std::string otherDay_;  // the text of a day that is read
};

// The printed rows of some hits, gathered as one text (see HitSink::gatherer).
class PrintedRows : public HitSink {
public:
    PrintedRows(const CodePage& codePage, const Locale& locale) : writer_(codePage, locale) {}
    void directory(std::string_view volume, std::string_view folder, HitSource,
                   const CodePage& page) override {
        writer_.setDirectory(volume, folder, page);
    }
    void hit(const Hit& hit) override;
    bool wantsDates() const override { return false; }

    std::string_view text() const { return std::string_view(text_.data(), size_); }
    void clear() { size_ = 0; }

private:
    HitRowWriter writer_;
    std::vector<char> text_;
    std::size_t size_ = 0;
};

}  // namespace brindle
