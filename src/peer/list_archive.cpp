/*
 * Compresses a listing into a zip built in a memory buffer, then hands the finished bytes to an
 * atomic file write. The buffer source has to outlive the archive, because the bytes are read back
 * from it only after zip_close has written them. Each failing step returns its own error text, and
 * an empty string means success.
 */
#include "peer/list_archive.h"

#include <zip.h>

#include <QFile>
#include <QFileInfo>
#include <memory>
#include <string>

#include "platform/atomic_file.h"

namespace brindle {

namespace {

struct SourceFree {
    void operator()(zip_source_t* s) const { zip_source_free(s); }
};
using Source = std::unique_ptr<zip_source_t, SourceFree>;

QString errorText(zip_error_t* error) { return QString::fromUtf8(zip_error_strerror(error)); }

// The bytes that libzip wrote into a buffer source.
bool readAll(zip_source_t* source, std::string& out) {
    // Seeking to the end gives the size and seeking back makes the read start at byte 0; a read
    // shorter than that size counts as failure.
    if (zip_source_open(source) < 0) return false;
    bool ok = zip_source_seek(source, 0, SEEK_END) == 0;
    const zip_int64_t size = ok ? zip_source_tell(source) : -1;
    ok = size >= 0 && zip_source_seek(source, 0, SEEK_SET) == 0;
    if (ok) {
        out.resize(std::size_t(size));
        ok = zip_source_read(source, out.data(), zip_uint64_t(size)) == size;
    }
    zip_source_close(source);
    return ok;
}

}  // namespace

QString listArchivePath(const QString& localFolder, const QString& description) {
    return localFolder + description + QStringLiteral(".zip");
}

QString packListing(const QString& listingPath, const QString& archivePath) {
    // The archive is made in memory and written as one user file, replaced in one step.
    zip_error_t error;
    zip_error_init(&error);
    Source buffer(zip_source_buffer_create(nullptr, 0, 0, &error));
    zip_t* archive = buffer ? zip_open_from_source(buffer.get(), ZIP_TRUNCATE, &error) : nullptr;
    if (!archive) {
        const QString why = errorText(&error);
        zip_error_fini(&error);
        return why;
    }
    // With this second reference, zip_close or zip_discard drops one and the Source drops the
    // other.
    zip_source_keep(buffer.get());  // the archive's close would free it otherwise
    const QByteArray listingName = QFile::encodeName(listingPath);
    zip_source_t* file = zip_source_file(archive, listingName.constData(), 0, -1);
    const QByteArray entry = QFileInfo(listingPath).fileName().toUtf8();
    if (!file || zip_file_add(archive, entry.constData(), file, ZIP_FL_ENC_UTF_8) < 0) {
        const QString why = QString::fromUtf8(zip_strerror(archive));
        // A successful zip_file_add takes ownership of the source; after a failed one it still
        // belongs to the caller.
        if (file) zip_source_free(file);
        zip_discard(archive);
        return why;
    }
    // The listing is read and compressed here.
    if (zip_close(archive) != 0) {
        const QString why = QString::fromUtf8(zip_strerror(archive));
        // A failed zip_close leaves the archive open, so it still has to be discarded.
        zip_discard(archive);
        return why;
    }
    std::string bytes;
    if (!readAll(buffer.get(), bytes)) return errorText(zip_source_error(buffer.get()));
    if (const FsError written = writeFileAtomically(archivePath, bytes))
        return written.description();
    return {};
}

}  // namespace brindle
