#pragma once

#include <QString>
#include <optional>

#include "platform/date_time.h"
#include "platform/locale_format.h"

namespace brindle {

// How the window placement and the join date are stored as setting texts.

// A number of twips: whole numbers without a fraction, others with up to 9 significant digits,
// always with "." as the decimal point.
QString twipsText(double twips);
// A stored number: surrounding spaces allowed, "." as the decimal point. Nothing for empty or
// other text.
std::optional<double> parseTwips(const QString& text);

// A setting that is on or off, stored as "1" or "0"; "true" and "false" (any case) and an empty
// text (off) are read too. Nothing for other text.
std::optional<bool> parseSwitch(const QString& text);

// JoinDate is written in the locale's general date form.
QString joinDateText(DateTime date, const Locale& locale);
// Reads the general date form, and also ISO 8601 ("2004-03-14T21:26:53", "2004-03-14").
std::optional<DateTime> parseJoinDate(const QString& text, const Locale& locale);

}  // namespace brindle
