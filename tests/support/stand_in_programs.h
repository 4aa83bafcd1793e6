#pragma once

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace brindle::test {

// Programs put first on PATH that record the arguments of each call, one argument a line, in
// <name>.args beside them, so that a test sees what the desktop would have been asked to do.
// Qt remembers where it found the desktop's opener: keep one set for a whole test program and
// forget() the records between tests.
class StandInPrograms {
public:
    StandInPrograms() : oldPath_(qgetenv("PATH")) {
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + oldPath_);
    }
    ~StandInPrograms() { qputenv("PATH", oldPath_); }

    // Adds a program that records its arguments and exits 0.
    void add(const QString& name) {
        const QString path = dir_.filePath(name);
        QFile script(path);
        script.open(QIODevice::WriteOnly);
        script.write("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \"" +
                     QFile::encodeName(record(name)) + ".tmp\"\nmv \"" +
                     QFile::encodeName(record(name)) + ".tmp\" \"" +
                     QFile::encodeName(record(name)) + "\"\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The arguments of the program's first call, waiting up to timeoutMs for it to run;
    // empty when it did not.
    QStringList arguments(const QString& name, int timeoutMs = 5000) const {
        QElapsedTimer waited;
        waited.start();
        QFile file(record(name));
        while (!file.exists() && waited.elapsed() < timeoutMs) QThread::msleep(10);
        if (!file.open(QIODevice::ReadOnly)) return {};
        QStringList args = QString::fromUtf8(file.readAll()).split(u'\n');
        if (!args.isEmpty() && args.last().isEmpty()) args.removeLast();
        return args;
    }

    bool ran(const QString& name) const { return QFile::exists(record(name)); }
    // Forgets every recorded call, and puts the folder first on PATH again.
    void forget() {
        for (const QString& f : QDir(dir_.path()).entryList({QStringLiteral("*.args")}))
            QFile::remove(dir_.filePath(f));
        qputenv("PATH", QFile::encodeName(dir_.path()) + ':' + oldPath_);
    }
    QString folder() const { return dir_.path(); }

private:
    QString record(const QString& name) const { return dir_.filePath(name + ".args"); }

    QTemporaryDir dir_;
    QByteArray oldPath_;
};

}  // namespace brindle::test
