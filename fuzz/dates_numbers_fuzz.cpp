// The locale's date and number readers, and the size reader of listing lines, on any bytes,
// in a few locales. No crash; the fast reader of the US date agrees with the general one; a
// date or number read is written and read back as itself.

#include <QString>
#include <cstdint>
#include <string>
#include <string_view>

#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brindle;
    static const Locale locales[] = {Locale::usEnglish(), Locale::fromName("de_DE"),
                                     Locale::fromName("fr_FR"), Locale::fromName("fi_FI")};
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const Locale& locale : locales) {
        const auto date = locale.parseGeneralDate(text);
        if (const auto day = locale.canonicalDay(text)) {
            // The day alone decides: that day, or nothing for a day that does not exist.
            if (date) {
                const DateTime::Parts p = date->parts();
                if (p.year != day->year || p.month != day->month || p.day != day->day)
                    __builtin_trap();
            }
        }
        // A time on the zero day is written alone, which in some locales ("14.02.00" in
        // Finnish) reads as a date: listings hold no such times, only the zero date itself.
        const bool zeroDay = date && date->secs > 0 && date->secs < 86400;
        if (date && !zeroDay) {
            std::string written;
            locale.appendGeneralDate(written, *date);
            if (locale.parseGeneralDate(QString::fromStdString(written)) != date) __builtin_trap();
        }
        if (const auto n = locale.parseNumber(text); n && *n != INT64_MIN) {
            std::string utf8;
            locale.appendGrouped(utf8, *n);
            const QByteArray written =
                CodePage::defaultPage().fromUnicode(QString::fromStdString(utf8));
            if (locale.parseNumber(
                    std::string_view(written.constData(), std::size_t(written.size()))) != n)
                __builtin_trap();
        }
        listing::readSize(text, locale);
        listing::readDate(text, locale);
    }
    return 0;
}
