#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <utility>

#include "platform/atomic_file.h"
#include "platform/file_system.h"

namespace brindle {

// Keys of the [Settings] section. Their defaults, their order and the values they hold are in
// the settings table of core/settings_table.h.
namespace settings_keys {
inline constexpr char kSection[] = "Settings";
inline constexpr char kTop[] = "Top";
inline constexpr char kLeft[] = "Left";
inline constexpr char kWidth[] = "Width";
inline constexpr char kHeight[] = "Height";
inline constexpr char kLocalFolder[] = "LocalFolder";
inline constexpr char kTextFile[] = "TextFile";
inline constexpr char kArchiveFile[] = "ArchiveFile";
inline constexpr char kWebServer[] = "WebServer";
inline constexpr char kJoinDate[] = "JoinDate";
inline constexpr char kNickName[] = "NickName";
inline constexpr char kEnqueueCommand[] = "EnqueueCommand";
inline constexpr char kShareLists[] = "ShareLists";
inline constexpr char kKeepReceivedLists[] = "KeepReceivedLists";
inline constexpr char kSearchAsYouType[] = "SearchAsYouType";
inline constexpr char kIgnoreAccents[] = "IgnoreAccents";
}  // namespace settings_keys

// What one application name has stored, read from its file at once.
struct StoredSettings {
    // The file is there and could not be read (it is no ordinary file, a read failed): no
    // value is known then.
    FsError error;
    QHash<QString, QString> values;  // by key

    // The stored text when the key exists, else defaultValue.
    QString value(const QString& key, const QString& defaultValue) const {
        return values.value(key, defaultValue);
    }
};

// Per-user text values by application name and key, in section [Settings] of one INI file per
// application name inside a config folder. The default name "Brindle" lives in Brindle.ini; a
// name that is a path (a listing file named on the command line) is percent-encoded whole into
// one file name, so that it can never point outside the folder. Values are stored as given.
class SettingsStore {
public:
    // $XDG_CONFIG_HOME/Brindle (normally ~/.config/Brindle).
    static QString defaultFolder();
    // "Brindle" -> "Brindle.ini"; "/home/x/My CDs.txt" -> "%2Fhome%2Fx%2FMy%20CDs.txt.ini".
    static QString fileNameFor(const QString& appName);

    SettingsStore();                               // in defaultFolder()
    explicit SettingsStore(QString configFolder);  // tests pass a temporary folder
    // Tests pass write calls that fail.
    SettingsStore(QString configFolder, WriteCalls& calls);

    QString folder() const { return folder_; }
    QString filePath(const QString& appName) const;

    // Every value of [Settings] of appName. Only an ordinary file (or a link to one) is read:
    // a FIFO or a device in its place is an error, never waited on.
    StoredSettings load(const QString& appName) const;
    // The stored text when the key exists, else defaultValue (also when the file cannot be read).
    QString read(const QString& appName, const QString& key, const QString& defaultValue) const;
    // Stores the value, creating the folder, file and section as needed. The file is replaced
    // in one step (platform/atomic_file.h): false, and the file as it was, when it could not
    // be read or written (a file that is no ordinary file is left alone).
    bool save(const QString& appName, const QString& key, const QString& value);
    // Stores every value as save() does, in one replacement of the file: the file gets all of
    // them or, on a failure, none.
    bool saveAll(const QString& appName, const QList<std::pair<QString, QString>>& values);

private:
    QString folder_;
    WriteCalls* calls_;
};

}  // namespace brindle
