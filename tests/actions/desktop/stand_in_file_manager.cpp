/*
 * Answers ShowItems calls on the session bus by recording the URIs in a file, and keeps its
 * process running in the event loop to receive them.
 */
#include "stand_in_file_manager.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QFile>
#include <cstdio>

namespace brindle::test {

void StandInFileManager::ShowItems(const QStringList& uris, const QString&) {
    QFile file(record_ + QStringLiteral(".tmp"));
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(uris.join(u'\n').toUtf8() + '\n');
    file.close();
    // The record gets its final name once it is fully written, so a reader waiting for that file
    // never meets half a list.
    QFile::rename(record_ + QStringLiteral(".tmp"), record_);
}

int runStandInFileManager(const QString& record) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    StandInFileManager manager(record);
    // The object is registered before the service name, so a caller that sees the name finds the
    // object already there.
    if (!bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager,
                            QDBusConnection::ExportAllSlots) ||
        !bus.registerService(QStringLiteral("org.freedesktop.FileManager1"))) {
        std::fprintf(stderr, "cannot register the stand-in file manager\n");
        return 1;
    }
    return QCoreApplication::exec();
}

}  // namespace brindle::test
