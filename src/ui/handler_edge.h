#pragma once

#include <functional>

#include "platform/dialogs.h"
#include "platform/exception_edge.h"

namespace brindle {

// handler as an event handler of a window: an exception that escapes it fails that one action
// with a warning through dialogs, one report at a time, and the window goes on.
inline std::function<void()> guardedHandler(Dialogs& dialogs, OneReportAtATime& report,
                                            std::function<void()> handler) {
    return [&dialogs, &report, handler = std::move(handler)] {
        catchAtEdge(handler, [&](const QString& why) {
            report([&] { dialogs.warning(edge_text::kFailed + why); });
        });
    };
}

}  // namespace brindle
