#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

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

}  // namespace brindle::test
