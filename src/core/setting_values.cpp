/*
 * Converts numbers, switches and a date between values and text. The parsers return nullopt for
 * text they cannot read, not a default, so a caller can tell the two apart.
 */
#include "core/setting_values.h"

#include <QDate>
#include <QDateTime>
#include <cmath>

namespace brindle {

QString twipsText(double twips) {
    // Whole numbers keep all their digits here: the 'g' form below would turn 1234567890 into
    // 1.23456789e+09.
    if (std::isfinite(twips) && twips == std::trunc(twips) && std::abs(twips) < 1e15)
        return QString::number(qint64(twips));
    return QString::number(twips, 'g', 9);
}

std::optional<double> parseTwips(const QString& text) {
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<bool> parseSwitch(const QString& text) {
    const QString t = text.trimmed();
    if (t == u'1' || t.compare(u"true", Qt::CaseInsensitive) == 0) return true;
    // Empty text counts as off, not as unreadable.
    if (t.isEmpty() || t == u'0' || t.compare(u"false", Qt::CaseInsensitive) == 0) return false;
    return std::nullopt;
}

QString joinDateText(DateTime date, const Locale& locale) { return locale.generalDate(date); }

std::optional<DateTime> parseJoinDate(const QString& text, const Locale& locale) {
    // The form joinDateText writes is tried before the ISO ones.
    if (auto general = locale.parseGeneralDate(text)) return general;
    const QString trimmed = text.trimmed();
    const QDateTime iso = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (iso.isValid()) return DateTime::fromQDateTime(iso);
    const QDate day = QDate::fromString(trimmed, Qt::ISODate);
    if (day.isValid()) return DateTime::fromParts(day.year(), day.month(), day.day());
    return std::nullopt;
}

}  // namespace brindle
