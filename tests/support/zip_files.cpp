/*
 * Writes a test archive entry by entry through libzip, carrying on past a failed entry and
 * reporting it in the result, and rewrites size fields directly in the bytes of a finished
 * archive.
 */
#include "support/zip_files.h"

#include <sys/stat.h>
#include <zip.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace brindle::test {

bool makeZip(const QString& path, const QList<ZipEntry>& entries) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    int code = 0;
    zip_t* zip = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) return false;
    bool ok = true;
    for (const ZipEntry& e : entries) {
        const QByteArray name = e.name.toUtf8();
        if (e.kind == ZipEntry::Kind::Folder) {
            ok = ok && zip_dir_add(zip, name.constData(), ZIP_FL_ENC_UTF_8) >= 0;
            continue;
        }
        // The data stays alive in entries until zip_close has written it.
        zip_source_t* source = zip_source_buffer(zip, e.data.constData(), e.data.size(), 0);
        const zip_int64_t index =
            source ? zip_file_add(zip, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            // libzip takes over the source only when the add succeeds, so after a failure it is
            // still ours to free.
            zip_source_free(source);
            ok = false;
            continue;
        }
        if (e.stored) ok = ok && zip_set_file_compression(zip, index, ZIP_CM_STORE, 0) == 0;
        // A link is a file entry whose Unix mode, in the upper 16 bits, says symlink: 0xA1FF
        // becomes 0xA1FF0000.
        if (e.kind == ZipEntry::Kind::Link)
            ok = ok && zip_file_set_external_attributes(zip, index, 0, ZIP_OPSYS_UNIX,
                                                        zip_uint32_t(S_IFLNK | 0777) << 16) == 0;
    }
    if (zip_close(zip) != 0) {
        zip_discard(zip);
        return false;
    }
    return ok;
}

QByteArray withDeclaredSize(QByteArray zip, quint32 size) {
    auto put = [&](qsizetype at) {
        // Low byte first, as zip headers store numbers: 0x12345678 becomes 78 56 34 12.
        for (int i = 0; i < 4; ++i) zip[at + i] = char((size >> (8 * i)) & 0xff);
    };
    // The uncompressed size sits 22 bytes into a local header, but 24 into a central one.
    if (zip.startsWith("PK\x03\x04")) put(22);
    const qsizetype central = zip.indexOf(QByteArray("PK\x01\x02", 4));
    if (central >= 0) put(central + 24);
    return zip;
}

}  // namespace brindle::test
