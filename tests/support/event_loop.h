#pragma once

#include <QCoreApplication>
#include <QTimer>
#include <chrono>

namespace brindle::test {

// Runs the application's event loop until something quits it, as the program does; false when
// that took longer than limit, and the loop was quit for the test.
inline bool execWithin(std::chrono::milliseconds limit) {
    bool timedOut = false;
    QTimer timeout;  // ends with the call, even when the test fails
    timeout.setSingleShot(true);
    QObject::connect(&timeout, &QTimer::timeout, [&] {
        timedOut = true;
        QCoreApplication::quit();
    });
    timeout.start(limit);
    QCoreApplication::exec();
    return !timedOut;
}

}  // namespace brindle::test
