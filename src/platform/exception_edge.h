#pragma once

#include <QString>
#include <utility>

namespace brindle {

namespace edge_text {
inline constexpr QLatin1StringView kFailed{"The operation failed: "};
inline constexpr QLatin1StringView kOutOfMemory{"out of memory"};
inline constexpr QLatin1StringView kUnknown{"an unknown error"};
}  // namespace edge_text

// What the exception being handled says, for a message: "out of memory" for a bad_alloc, the
// text of any other std::exception. Only inside a catch block.
QString currentExceptionText();

// Runs work where an exception must go no further: at the edge of a thread (past it the process
// ends) or of an event handler (Qt's event loop cannot pass one on). An exception that escapes
// work ends work, and failed gets its text, so that one operation fails with a message and the
// program goes on. True when work ran to its end.
template <typename Work, typename Failed>
bool catchAtEdge(Work&& work, Failed&& failed) noexcept {
    try {
        std::forward<Work>(work)();
        return true;
    } catch (...) {
        // A report that fails in turn (memory still short) is dropped: the edge must hold.
        try {
            failed(currentExceptionText());
        } catch (...) {
        }
        return false;
    }
}

}  // namespace brindle
