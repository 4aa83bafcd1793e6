/*
 * Turns hits into the text of result rows, either column by column onto a string or as whole UTF-8
 * rows written straight into a caller's buffer. The row writer prepares the score texts and month
 * names once, and the volume and folder prefix once per directory, so a row is mostly copies of
 * fixed size. Those copies may run past the text they deliver, so a buffer must have the full
 * room() for each row, not just the length of its text.
 */
#include "search/hit_row_format.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/utf8_text.h"

namespace brindle {

void hit_row::appendMatch(std::string& out, int score) {
    Locale::appendThreeDigits(out, score);
    out += '%';
}

void hit_row::appendSize(std::string& out, std::int64_t bytes, const Locale& locale) {
    locale.appendMegabytes(out, bytes);
    out += "mb";
}

void hit_row::appendDate(std::string& out, DateTime date, const Locale& locale) {
    locale.appendMonthDate(out, date);
}

// Keeps a reference to locale, which must outlive the writer.
HitRowWriter::HitRowWriter(const CodePage& codePage, const Locale& locale)
    : page_(&codePage), locale_(locale) {
    for (int n = 0; n <= 100; ++n) {
        std::string text;
        hit_row::appendMatch(text, n);
        std::memcpy(scores_[n], text.data(), 4);
    }
    // The month's text of each month, taken from the locale's month date of its first day in
    // 2000 ("Mar, 01 00"); the longest day text is the longest of these.
    monthsKept_ = true;
    // One month that does not fit turns the kept months off for all twelve, but the loop goes on
    // because dayRoom_ needs the longest text of them all.
    for (int month = 1; month <= 12; ++month) {
        std::string text;
        hit_row::appendDate(text, DateTime::fromParts(2000, month, 1), locale);
        dayRoom_ = std::max(dayRoom_, text.size());
        const std::size_t length = text.size() - std::min(text.size(), kDayTail);
        if (!text.ends_with(", 01 00") || length > kMonthRoom) {
            monthsKept_ = false;
            continue;
        }
        std::memcpy(months_[month - 1], text.data(), length);
        monthLength_[month - 1] = std::uint8_t(length);
    }
    dayRoom_ = std::max(dayRoom_, kMonthRoom + kDayTail);
    // Leaves a valid prefix of three TABs, so that write() works even before the first directory.
    setDirectory({}, {}, codePage);
}

void HitRowWriter::setDirectory(std::string_view volume, std::string_view folder,
                                const CodePage& page) {
    page_ = &page;
    prefix_.clear();
    prefix_ += '\t';
    page.appendUtf8(prefix_, volume);
    prefix_ += '\t';
    page.appendUtf8(prefix_, folder);
    prefix_ += '\t';
    // Padded, so that a short prefix is copied in one piece of fixed size.
    prefixLength_ = prefix_.size();
    prefix_.resize(std::max(prefixLength_, kShortPrefix));
}

char* HitRowWriter::write(char* p, const Hit& hit) {
    if (hit.score >= 0 && hit.score <= 100) {
        std::memcpy(p, scores_[hit.score], 4);
        p += 4;
    } else {
        std::string score;
        hit_row::appendMatch(score, hit.score);
        std::memcpy(p, score.data(), score.size());
        p += score.size();
    }
    // The surplus of the fixed copy is overwritten by the name and later columns, or lies past the
    // returned end: a prefix of 20 bytes copies 64 and advances 20.
    if (prefixLength_ <= kShortPrefix)
        std::memcpy(p, prefix_.data(), kShortPrefix);  // the room has it
    else
        std::memcpy(p, prefix_.data(), prefixLength_);
    p += prefixLength_;
    p = page_->writeUtf8(p, hit.name);
    *p++ = '\t';
    p = locale_.writeMegabytes(p, hit.size);
    std::memcpy(p, "mb\t", 3);
    p += 3;
    p = writeDay(p, hit.dateText);
    *p++ = '\n';
    return p;
}

// Both ways end within dayRoom_. On the quick way, 14 March 2004 becomes "Mar" from the table and
// ", 14 04" from the digits, where the locale's month text is "Mar". The check of the day also
// keeps the month index within 0 to 11.
char* HitRowWriter::writeDay(char* p, std::string_view dateText) {
    const std::optional<Locale::CalendarDay> day =
        !monthsKept_ || (page_->isUtf8() && utf8::hasNonAscii(dateText))
            ? std::nullopt
            : locale_.canonicalDay(dateText);
    // Such a text reads as its day when the day exists, and as the zero date otherwise.
    if (day && day->year >= 0 && day->year <= 9999 &&
        std::chrono::year_month_day(std::chrono::year(day->year),
                                    std::chrono::month(unsigned(day->month)),
                                    std::chrono::day(unsigned(day->day)))
            .ok()) {
        const int month = day->month - 1;
        std::memcpy(p, months_[month], kMonthRoom);  // the room has it
        p += monthLength_[month];
        const int yy = day->year % 100;
        const char tail[kDayTail] = {',',
                                     ' ',
                                     char('0' + day->day / 10),
                                     char('0' + day->day % 10),
                                     ' ',
                                     char('0' + yy / 10),
                                     char('0' + yy % 10)};
        std::memcpy(p, tail, kDayTail);
        return p + kDayTail;
    }
    otherDay_.clear();
    hit_row::appendDate(otherDay_, listing::readDate(dateText, locale_, *page_), locale_);
    std::memcpy(p, otherDay_.data(), otherDay_.size());
    return p + otherDay_.size();
}

void PrintedRows::hit(const Hit& hit) {
    // text_.size() is the room at hand and size_ the part filled with rows. Doubling keeps
    // regrowth rare, and the write position is taken after the resize, which may move the buffer.
    const std::size_t need = size_ + writer_.room(hit.name.size());
    if (text_.size() < need) text_.resize(std::max(need, 2 * text_.size()));
    size_ = std::size_t(writer_.write(text_.data() + size_, hit) - text_.data());
}

}  // namespace brindle
