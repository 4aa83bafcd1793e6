#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <chrono>
#include <functional>
#include <future>

namespace brindle::test {

// Writes bytes to path, creating its folder; false when that fails.
inline bool writeBytes(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Sets a file's modification time; false when that fails.
inline bool setModified(const QString& path, const QDateTime& time) {
    QFile f(path);
    return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
}

// The file's bytes, or an empty array when it cannot be read.
inline QByteArray readBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// "\"d1\",\"p1\"\r\n..." for rows named d1/p1 to dN/pN.
inline QByteArray numberedLocationLines(int rows) {
    QByteArray out;
    for (int i = 1; i <= rows; ++i)
        out += "\"d" + QByteArray::number(i) + "\",\"p" + QByteArray::number(i) + "\"\r\n";
    return out;
}

// Runs work, which must not wait on the FIFO at fifo. When it has not returned within the time
// limit, a writer opens and closes the FIFO, so that a read held up by it ends, and the answer
// is false.
inline bool returnsWithoutWaitingOn(const QString& fifo, const std::function<void()>& work,
                                    std::chrono::seconds limit = std::chrono::seconds(10)) {
    auto done = std::async(std::launch::async, work);
    if (done.wait_for(limit) == std::future_status::ready) return true;
    const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
    done.wait();
    return false;
}

}  // namespace brindle::test
