// The two readers of outside text in the data file update, on any bytes: the unpacker's rule for
// an archive's entry names never gives a path that leaves the folder, and the reader of the
// server's "Last-Modified:" header gives a valid UTC time that reads back from its own text.
#include <QByteArrayView>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>

#include "update/archive_unpacker.h"
#include "update/data_file_update.h"

namespace {

// A path the rule gives must stay below the folder it is appended to.
void checkEntryName(const QString& name) {
    const std::optional<QString> path = brindle::entryTargetPath(name);
    if (!path) return;
    if (path->startsWith(u'/') || path->contains(u'\\')) __builtin_trap();
    if (path->isEmpty()) return;
    for (QStringView part : QStringView(*path).split(u'/'))
        if (part.isEmpty() || part == u"." || part == u"..") __builtin_trap();
    if (path->size() >= 2 && (*path)[1] == u':' && (*path)[0].isLetter() &&
        (*path)[0].unicode() < 128)
        __builtin_trap();
}

// A time the reader gives is a valid UTC time that reads back from its own HTTP form.
void checkLastModified(QByteArrayView value) {
    const std::optional<QDateTime> t = brindle::parseLastModified(value);
    if (!t) return;
    if (!t->isValid() || t->timeSpec() != Qt::UTC) __builtin_trap();
    const QByteArray again =
        QLocale::c().toString(*t, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
    const std::optional<QDateTime> u = brindle::parseLastModified(again);
    if (!u || *u != *t) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    checkEntryName(QString::fromUtf8(bytes));
    checkLastModified(bytes);
    return 0;
}
