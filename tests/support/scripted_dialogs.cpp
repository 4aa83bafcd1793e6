/*
 * Each box is appended to shown, then handed to onShow, and only then answered, so the callback
 * can still queue the answer to the box it is looking at. Both kinds of question take one answer
 * off the queue through next() and then check that it fits the box. The text lists are filtered
 * from shown at each call.
 */
#include "support/scripted_dialogs.h"

#include <gtest/gtest.h>

namespace brindle::test {

void ScriptedDialogs::message(const QString& text) {
    shown.append({Kind::Message, text});
    if (onShow) onShow(shown.back());
}

void ScriptedDialogs::warning(const QString& text) {
    shown.append({Kind::Warning, text});
    if (onShow) onShow(shown.back());
}

bool ScriptedDialogs::question(const QString& text) {
    const Answer a = next(Kind::Question, text);
    // The wrong answer has already left the queue, so it does not carry over to the next box; the
    // comparison below turns it into No.
    if (a != Answer::Yes && a != Answer::No)
        ADD_FAILURE() << "a Yes/No question got another answer: " << text.toStdString();
    return a == Answer::Yes;
}

Dialogs::Answer ScriptedDialogs::abortRetryIgnore(const QString& text) {
    const Answer a = next(Kind::AbortRetryIgnore, text);
    if (a != Answer::Abort && a != Answer::Retry && a != Answer::Ignore) {
        ADD_FAILURE() << "an Abort/Retry/Ignore box got another answer: " << text.toStdString();
        return Answer::Abort;
    }
    return a;
}

Dialogs::Answer ScriptedDialogs::next(Kind kind, const QString& text) {
    shown.append({kind, text});
    if (onShow) onShow(shown.back());
    if (answers_.isEmpty()) {
        ADD_FAILURE() << "no answer queued for: " << text.toStdString();
        // The fallback depends on the kind so that it passes the caller's own check and one box
        // does not report two failures.
        return kind == Kind::Question ? Answer::No : Answer::Abort;
    }
    return answers_.dequeue();
}

QStringList ScriptedDialogs::texts() const {
    QStringList out;
    for (const Shown& s : shown) out.append(s.text);
    return out;
}

QStringList ScriptedDialogs::messages() const {
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == Kind::Message || s.kind == Kind::Warning) out.append(s.text);
    return out;
}

QStringList ScriptedDialogs::warnings() const {
    QStringList out;
    for (const Shown& s : shown)
        if (s.kind == Kind::Warning) out.append(s.text);
    return out;
}

}  // namespace brindle::test
