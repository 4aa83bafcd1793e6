#pragma once

#include <QString>

namespace brindle {

// A caption that logic sets while it works (a window's title, a status label). The window
// implements it with a widget, brindle-cli with nothing or the terminal, tests by recording.
class CaptionSink {
public:
    virtual ~CaptionSink() = default;
    virtual void setCaption(const QString& text) = 0;
};

}  // namespace brindle
