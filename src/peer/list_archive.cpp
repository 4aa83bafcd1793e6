#include "peer/list_archive.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>

#include "platform/file_system.h"
#include "platform/output_file.h"

namespace brindle {

namespace {

QString zipError(zip_t* archive) { return QString::fromUtf8(zip_strerror(archive)); }

}  // namespace

QString listArchivePath(const QString& localFolder, const QString& description) {
    return localFolder + description + QStringLiteral(".zip");
}

QString packListing(const QString& listingPath, const QString& archivePath) {
    const QString temporary = archivePath + QStringLiteral(".tmp");
    const QByteArray temporaryName = QFile::encodeName(temporary);
    int code = 0;
    zip_t* archive = zip_open(temporaryName.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        const QString why = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        return why;
    }
    const QByteArray listingName = QFile::encodeName(listingPath);
    zip_source_t* source = zip_source_file(archive, listingName.constData(), 0, -1);
    const QByteArray entry = QFileInfo(listingPath).fileName().toUtf8();
    if (!source || zip_file_add(archive, entry.constData(), source, ZIP_FL_ENC_UTF_8) < 0) {
        const QString why = zipError(archive);
        if (source) zip_source_free(source);
        zip_discard(archive);
        QFile::remove(temporary);
        return why;
    }
    // The listing is read and compressed here, when the archive is written.
    if (zip_close(archive) != 0) {
        const QString why = zipError(archive);
        zip_discard(archive);
        QFile::remove(temporary);
        return why;
    }
    if (const FsError error = replaceFile(temporary, archivePath)) {
        QFile::remove(temporary);
        return error.description();
    }
    return {};
}

}  // namespace brindle
