#pragma once

#include <QString>
#include <ostream>

#include "indexing/location.h"

// Lets GoogleTest print these values as text in failure messages.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace brindle {
inline void PrintTo(const Location& row, std::ostream* os) {
    *os << "{\"" << row.description.toStdString() << "\", \"" << row.path.toStdString() << "\"}";
}
}  // namespace brindle
