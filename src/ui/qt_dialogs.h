#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <chrono>

#include "platform/dialogs.h"

class QWidget;

namespace brindle {

// The text a message box shows for one of the program's texts: lines end with LF, and paths
// are not broken at their hyphens.
QString messageBoxText(const QString& text);

// Message boxes titled "Brindle", with the platform theme's icons and buttons, modal over the owner
// (the main window once it exists).
class QtDialogs : public Dialogs {
public:
    explicit QtDialogs(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }

    void message(const QString& text) override;
    void warning(const QString& text) override;
    bool question(const QString& text) override;
    Answer abortRetryIgnore(const QString& text) override;

    static QString title() { return QStringLiteral("Brindle"); }

private:
    QPointer<QWidget> owner_;
};

// Processes the pending events of the user interface, but only when minInterval has passed
// since the last turn ended: a search polls every 2000 lines, which can be thousands of times a
// second, and each turn repaints the growing hit list. A skipped turn loses nothing: the events
// stay queued and a request to stop is seen at a later poll. 20 ms of work between turns keeps
// the window lively (a turn at least every few tens of milliseconds) while painting takes only
// a small share of a long search.
class QtEventYield : public EventYield {
public:
    static constexpr std::chrono::nanoseconds kDefaultInterval = std::chrono::milliseconds(20);

    explicit QtEventYield(std::chrono::nanoseconds minInterval = kDefaultInterval)
        : minInterval_(minInterval) {}

    void yieldToUi() override;

private:
    std::chrono::nanoseconds minInterval_;
    QElapsedTimer sinceLast_;
    bool inYield_ = false;
};

}  // namespace brindle
