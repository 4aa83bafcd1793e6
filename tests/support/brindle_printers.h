#pragma once

#include <ostream>

#include "indexing/location.h"
#include "support/qt_print.h"

// Lets GoogleTest print these values as text in failure messages.

namespace brindle {
inline void PrintTo(const Location& row, std::ostream* os) {
    *os << "{\"" << row.description.toStdString() << "\", \"" << row.path.toStdString() << "\"}";
}
}  // namespace brindle
