#pragma once

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>
#include <functional>

#include "platform/dialogs.h"

namespace brindle::test {

// Dialogs for tests: records every box shown and answers questions from a queue. A question
// with no answer queued, or with an answer of the wrong kind, fails the running test and gets
// the cautious answer (No; Abort).
class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Message, Warning, Question, AbortRetryIgnore };
    struct Shown {
        Kind kind;
        QString text;
    };

    void message(const QString& text) override;
    void warning(const QString& text) override;
    bool question(const QString& text) override;
    Answer abortRetryIgnore(const QString& text) override;

    // Queues the answer to the next question or Abort/Retry/Ignore box.
    void answer(Answer a) { answers_.enqueue(a); }
    int pendingAnswers() const { return int(answers_.size()); }

    // Texts of every box shown, in order.
    QStringList texts() const;
    QStringList messages() const;  // OK boxes only, warnings included
    QStringList warnings() const;  // OK boxes with the warning icon

    QList<Shown> shown;
    // Runs while a box is "open", after it was recorded: the place to act like the user would
    // while the box waits.
    std::function<void(const Shown&)> onShow;

private:
    Answer next(Kind kind, const QString& text);
    QQueue<Answer> answers_;
};

}  // namespace brindle::test
