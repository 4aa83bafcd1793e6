#pragma once

#include <QString>

namespace brindle {

// An error with a number and a description, as start-up reports it:
// "Statup error: " + number + " " + description. Every number that start-up can report is here.
struct NumberedError {
    int number = 0;
    const char* description = "";

    QString text() const { return QString::number(number) + u' ' + QString::fromUtf8(description); }
    friend bool operator==(const NumberedError& a, const NumberedError& b) {
        return a.number == b.number;
    }
};

namespace errors {
// A location table file with more than 2000 rows.
inline constexpr NumberedError kSubscriptOutOfRange{9, "Subscript out of range"};
// A location record without its path.
inline constexpr NumberedError kInputPastEndOfFile{62, "Input past end of file"};
// A location table file that exists but cannot be opened or read; an unpacking that fails to
// start.
inline constexpr NumberedError kPathFileAccess{75, "Path/File access error"};
}  // namespace errors

}  // namespace brindle
