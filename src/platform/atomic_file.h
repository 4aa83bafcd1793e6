#pragma once

#include <sys/types.h>

#include <QString>
#include <cstddef>
#include <string_view>

#include "platform/file_system.h"
#include "platform/output_file.h"

namespace brindle {

// The calls that writing a file makes, each as the system makes it (-1 and errno on an error).
// One seam, so that tests can fail any one of them.
class WriteCalls {
public:
    virtual ~WriteCalls() = default;
    virtual int create(const char* path);  // open for writing, created or emptied
    virtual ssize_t write(int fd, const char* bytes, std::size_t n);
    virtual int sync(int fd);  // fsync
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int remove(const char* path);

    static WriteCalls& system();
};

// A user file replaced in one step. The bytes go to a temporary file beside it (its path and
// ".tmp"), which is written, made durable, closed and renamed over it: until commit() has
// succeeded the file is whole and as it was, whatever fails and whenever the program ends. A
// file that is discarded, or whose commit fails, leaves no temporary file behind. Every writer
// of a user file goes through here (or through writeFileAtomically).
class AtomicFile : public ByteSink {
public:
    explicit AtomicFile(WriteCalls& calls = WriteCalls::system()) : calls_(calls) {}
    ~AtomicFile() override { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    static QString temporaryPath(const QString& path) { return path + QStringLiteral(".tmp"); }

    // Starts the new content of path.
    FsError open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    // Writes what is pending to the temporary file. On an error the bytes not written stay
    // pending and the file open, so that a long writer can try again (a full disk that was
    // freed meanwhile); commit() or discard() ends it either way.
    FsError flush() override;
    // Writes what is pending, makes the temporary file durable and closes it, so that commit()
    // has only the rename left; a writer of several files makes them all ready before it puts
    // any in place. On an error the temporary file is removed.
    FsError prepare();
    // Puts the new content in place of the old (making it ready first, unless prepare() did).
    // On an error the old content stays and the temporary file is removed.
    FsError commit();
    // Gives up: the temporary file is removed, the file stays as it was.
    void discard();

private:
    FsError fail(int code);

    WriteCalls& calls_;
    QByteArray path_, temporary_;
    int fd_ = -1;
    bool ready_ = false;  // prepared: closed, the temporary file waits for the rename
};

// bytes as the whole new content of path, replaced in one step as AtomicFile does it.
FsError writeFileAtomically(const QString& path, std::string_view bytes,
                            WriteCalls& calls = WriteCalls::system());

}  // namespace brindle
