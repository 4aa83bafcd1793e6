#pragma once

#include <QString>

namespace brindle {

// The progress window as the download and the unpacking drive it: a status line, a bar and a
// Cancel button that sets AppState::UpdateStop. The window implements it with widgets; tests
// with a recording fake. The window is created on first use and every new showing after close()
// starts from its design values ("Download Progress", bar 0 of 0..100).
class ProgressSink {
public:
    virtual ~ProgressSink() = default;
    // Shows the window without blocking anything; owned by the main window or without owner.
    virtual void show(bool ownedByMainWindow) = 0;
    virtual void setStatus(const QString& text) = 0;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setValue(int value) = 0;
    // Closes and discards the window; does nothing when it is not open.
    virtual void close() = 0;
};

}  // namespace brindle
