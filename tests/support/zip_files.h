#pragma once

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMap>
#include <QString>
#include <QTemporaryDir>

namespace brindle::test {

// The entries of a zip archive by name, read with libzip; empty when it cannot be opened.
inline QMap<QString, QByteArray> zipEntries(const QString& path) {
    QMap<QString, QByteArray> entries;
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, nullptr);
    if (!archive) return entries;
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t st;
        if (zip_stat_index(archive, zip_uint64_t(i), 0, &st) != 0) continue;
        QByteArray bytes(qsizetype(st.size), '\0');
        if (zip_file_t* f = zip_fopen_index(archive, zip_uint64_t(i), 0)) {
            zip_fread(f, bytes.data(), st.size);
            zip_fclose(f);
        }
        entries.insert(QString::fromUtf8(st.name), bytes);
    }
    zip_discard(archive);
    return entries;
}

// A zip archive holding the entries, made with libzip; names are stored as given.
inline QByteArray makeZip(const QList<QPair<QString, QByteArray>>& entries) {
    QTemporaryDir dir;
    const QString path = dir.filePath("made.zip");
    zip_t* archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE, nullptr);
    for (const auto& [name, bytes] : entries) {
        // libzip reads the bytes at close, while entries still holds them.
        zip_source_t* src = zip_source_buffer(archive, bytes.constData(), bytes.size(), 0);
        zip_file_add(archive, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// One entry of a zip archive made for a test.
struct ZipEntry {
    QString name;
    QByteArray data;
    enum class Kind { File, Folder, Link } kind = Kind::File;  // a link's data is its target
    bool stored = false;  // kept uncompressed, so that its bytes can be spoiled in place
};

// Writes a zip archive with libzip, creating its folder; false when that fails.
bool makeZip(const QString& path, const QList<ZipEntry>& entries);
// The archive's bytes with the declared size of its first entry replaced, in the local header
// and in the central directory: an archive whose headers lie.
QByteArray withDeclaredSize(QByteArray zip, quint32 size);

}  // namespace brindle::test
