// The readers of stored setting values on any text: window placement in twips and the join
// date. No crash; a number read is finite, and what is written for it reads back.

#include <QString>
#include <cmath>
#include <cstdint>

#include "core/setting_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace brindle;
    static const Locale locales[] = {Locale::usEnglish(), Locale::fromName("de_DE")};
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto twips = parseTwips(text)) {
        if (!std::isfinite(*twips)) __builtin_trap();
        if (!parseTwips(twipsText(*twips))) __builtin_trap();
    }
    for (const Locale& locale : locales) {
        if (const auto date = parseJoinDate(text, locale)) {
            if (parseJoinDate(joinDateText(*date, locale), locale) != date) __builtin_trap();
        }
    }
    return 0;
}
