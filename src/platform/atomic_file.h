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
    // Creates a new file for writing; fails with EEXIST when the name is taken (by a file, a
    // folder or a symbolic link, which is not followed).
    virtual int create(const char* path);
    virtual ssize_t write(int fd, const char* bytes, std::size_t n);
    virtual int sync(int fd);  // fsync
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int remove(const char* path);

    static WriteCalls& system();
};

// A user file replaced in one step. The bytes go to a new temporary file of a unique name in the
// same folder (the file's name, a random part and ".tmp", the name cut short where the whole
// would be too long), which is written, made durable,
// closed and renamed over it: until commit() has succeeded the file is whole and as it was,
// whatever fails and whenever the program ends. Two writers of one file each have their own
// temporary file; the last to commit wins, and neither writes into the other's. A file that is
// discarded, or whose commit fails, leaves no temporary file behind.
//
// What the path names decides what is replaced (writeTarget() in platform/output_file.h): a
// symbolic link is written through to the file it leads to, as editors do; a folder, a FIFO or
// a device is refused, so that no write ever replaces one. Every writer of a user file goes
// through here (or through writeFileAtomically).
class AtomicFile : public ByteSink {
public:
    explicit AtomicFile(WriteCalls& calls = WriteCalls::system()) : calls_(calls) {}
    ~AtomicFile() override { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Starts the new content of path. The new file gets the permissions of the one it replaces.
    FsError open(const QString& path);
    bool isOpen() const { return fd_ >= 0; }
    // The temporary file of the content begun last; empty before open().
    QString temporaryPath() const;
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
