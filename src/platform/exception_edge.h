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

// The reports of one edge, one at a time: a failure while the report of another is open (a
// handler that fails at every turn of the event loop, which a message box keeps turning) is
// dropped, so that reports do not pile up one inside another.
class OneReportAtATime {
public:
    template <typename Show>
    void operator()(Show&& show) {
        if (open_) return;
        open_ = true;
        const Close close{open_};
        std::forward<Show>(show)();
    }

private:
    struct Close {
        bool& open;
        ~Close() { open = false; }
    };
    bool open_ = false;
};

}  // namespace brindle
