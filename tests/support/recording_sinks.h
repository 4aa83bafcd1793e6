#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

#include "platform/caption_sink.h"
#include "platform/dialogs.h"
#include "platform/output_file.h"

namespace brindle::test {

// A ByteSink that keeps everything in memory.
class MemorySink : public ByteSink {
public:
    FsError flush() override {
        written += pending_;
        pending_.clear();
        return {};
    }
    std::string all() const { return written + pending_; }
    std::string written;
};

// Every caption set, in order.
class RecordingCaption : public CaptionSink {
public:
    void setCaption(const QString& text) override { captions.append(text); }
    QString last() const { return captions.isEmpty() ? QString() : captions.back(); }
    QStringList captions;
};

// Counts the yields; onYield runs at each, as an event handler would during a real one.
class CountingYield : public EventYield {
public:
    void yieldToUi() override {
        ++count;
        if (onYield) onYield(count);
    }
    int count = 0;
    std::function<void(int)> onYield;
};

}  // namespace brindle::test
