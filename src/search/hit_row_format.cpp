#include "search/hit_row_format.h"

#include <algorithm>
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

HitRowWriter::HitRowWriter(const CodePage& codePage, const Locale& locale)
    : page_(&codePage), locale_(locale) {
    for (int n = 0; n <= 100; ++n) {
        std::string text;
        hit_row::appendMatch(text, n);
        std::memcpy(scores_[n], text.data(), 4);
    }
    // The longest day text: a kept one fills its whole slot; another is a month date.
    dayRoom_ = sizeof(DayText::text);
    for (int month = 1; month <= 12; ++month) {
        std::string text;
        hit_row::appendDate(text, DateTime::fromParts(2000, month, 28), locale);
        dayRoom_ = std::max(dayRoom_, text.size());
    }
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
    const std::string_view day = dayText(hit.dateText);
    if (hit.score >= 0 && hit.score <= 100) {
        std::memcpy(p, scores_[hit.score], 4);
        p += 4;
    } else {
        std::string score;
        hit_row::appendMatch(score, hit.score);
        std::memcpy(p, score.data(), score.size());
        p += score.size();
    }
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
    if (day.data() == otherDay_.data())
        std::memcpy(p, day.data(), day.size());
    else
        std::memcpy(p, day.data(), sizeof(DayText::text));  // the whole slot: the room has it
    p += day.size();
    *p++ = '\n';
    return p;
}

std::string_view HitRowWriter::dayText(std::string_view dateText) {
    const std::optional<Locale::CalendarDay> day = page_->isUtf8() && utf8::hasNonAscii(dateText)
                                                       ? std::nullopt
                                                       : locale_.canonicalDay(dateText);
    const std::int32_t key = day ? (day->year * 13 + day->month) * 32 + day->day : -1;
    DayText& slot = days_[std::uint32_t(key) % kDays];
    if (day && slot.key == key) return {slot.text, slot.length};
    otherDay_.clear();
    const DateTime date = listing::readDate(dateText, locale_, *page_);
    hit_row::appendDate(otherDay_, date, locale_);
    // Only days that exist are kept: the text of any other is the zero date's, read anew.
    if (!day || date.isZero() || otherDay_.size() > sizeof slot.text) return otherDay_;
    slot.key = key;
    slot.length = std::uint8_t(otherDay_.size());
    std::memcpy(slot.text, otherDay_.data(), otherDay_.size());
    return {slot.text, slot.length};
}

void PrintedRows::hit(const Hit& hit) {
    const std::size_t need = size_ + writer_.room(hit.name.size());
    if (text_.size() < need) text_.resize(std::max(need, 2 * text_.size()));
    size_ = std::size_t(writer_.write(text_.data() + size_, hit) - text_.data());
}

}  // namespace brindle
