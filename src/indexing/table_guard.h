#pragma once

namespace brindle {

// Protects a location table file that start-up did not read completely (a read error, more than
// 2000 rows, or start-up stopped before reaching it): shutdown must not replace that file with
// the partial table in memory, unless the user saved the table in the location editor.
struct TableGuard {
    bool readIncomplete = false;  // set by start-up
    bool savedByEditor = false;   // set by the location editor when the user saves the table

    bool mayWrite() const { return !readIncomplete || savedByEditor; }
};

}  // namespace brindle
