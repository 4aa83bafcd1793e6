#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/progress_sink.h"
#include "support/http_server.h"
#include "support/recording_sinks.h"
#include "support/zip_files.h"
#include "update/archive_unpacker.h"

namespace brindle::test {

// Records what the update does to the progress window, one text per call.
class RecordingProgress : public ProgressSink {
public:
    void show(bool owned) override {
        calls.append(owned ? "show owned" : "show");
        open = true;
    }
    void setStatus(const QString& text) override { calls.append("status " + text); }
    void setRange(int minimum, int maximum) override {
        calls.append(QStringLiteral("range %1 %2").arg(minimum).arg(maximum));
        this->maximum = maximum;
    }
    void setValue(int v) override {
        value = v;
        ++values;
    }
    void close() override {
        calls.append("close");
        open = false;
    }
    QStringList calls;  // everything but setValue, which is counted
    int value = 0, maximum = 0, values = 0;
    bool open = false;
};

// A clock that moves only by step at every reading.
class SteppingClock : public Clock {
public:
    explicit SteppingClock(std::chrono::seconds step = {}) : step_(step) {}
    time_point now() override { return t_ += step_; }

private:
    std::chrono::seconds step_;
    time_point t_{};
};

// Collects the unpacker's events.
class RecordingArchiveEvents : public ArchiveEvents {
public:
    void error(int number, const QString& text) override {
        errorNumbers.append(number);
        errors.append(text);
    }
    void progress(double percent) override { percents.append(percent); }
    void yield() override { ++yields; }
    QList<int> errorNumbers;
    QStringList errors;
    QList<double> percents;
    int yields = 0;
};

}  // namespace brindle::test
