#pragma once

#include <QString>

namespace brindle {

// The one way logic reaches the user with a message box titled "Brindle". The window implements
// it with QMessageBox; tests with scripted answers, so that no dialog ever blocks a test.
class Dialogs {
public:
    enum class Answer { Ok, Yes, No, Abort, Retry, Ignore };
    virtual ~Dialogs() = default;
    virtual void message(const QString& text) = 0;  // OK
    // OK, for a failure: the box carries the warning icon where there is one.
    virtual void warning(const QString& text) { message(text); }
    virtual bool question(const QString& text) = 0;            // Yes / No; true for Yes
    virtual Answer abortRetryIgnore(const QString& text) = 0;  // Abort / Retry / Ignore
};

// Lets the user interface process its pending events. Every yield point of a long operation
// calls this and nothing else, so that yields can be counted and tested.
class EventYield {
public:
    virtual ~EventYield() = default;
    virtual void yieldToUi() = 0;
};

}  // namespace brindle
