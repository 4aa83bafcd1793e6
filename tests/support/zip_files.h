#pragma once

#include <zip.h>

#include <QByteArray>
#include <QFile>
#include <QMap>
#include <QString>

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

}  // namespace brindle::test
