#include "platform/settings_store.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>
#include <cerrno>

#include "platform/file_rules.h"

namespace brindle {

namespace {

bool isPathName(const QString& appName) {
    return appName.contains(u'/') || appName.contains(u'\\') || appName.contains(u':');
}

}  // namespace

QString SettingsStore::defaultFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Brindle");
}

QString SettingsStore::fileNameFor(const QString& appName) {
    const QString name =
        isPathName(appName) ? QString::fromLatin1(QUrl::toPercentEncoding(appName)) : appName;
    return name + QStringLiteral(".ini");
}

SettingsStore::SettingsStore() : SettingsStore(defaultFolder()) {}

SettingsStore::SettingsStore(QString configFolder)
    : SettingsStore(std::move(configFolder), WriteCalls::system()) {}

SettingsStore::SettingsStore(QString configFolder, WriteCalls& calls)
    : folder_(std::move(configFolder)), calls_(&calls) {}

QString SettingsStore::filePath(const QString& appName) const {
    return QDir(folder_).filePath(fileNameFor(appName));
}

namespace {

// QSettings reads and writes only files it opens itself: the bytes go through a scratch copy
// of the file, in folder, which QSettings then reads (and changes).
class IniScratch {
public:
    explicit IniScratch(const QString& folder)
        : file_(QDir(folder).filePath(QStringLiteral("XXXXXX.scratch"))) {}

    bool fill(const QByteArray& bytes) {
        if (!file_.open()) return false;
        const bool written = file_.write(bytes) == bytes.size();
        file_.close();
        return written;
    }
    QString path() const { return file_.fileName(); }

private:
    QTemporaryFile file_;  // removed with this object
};

}  // namespace

StoredSettings SettingsStore::load(const QString& appName) const {
    StoredSettings stored;
    QByteArray bytes;
    if (const FsError e = readOrdinaryFile(filePath(appName), bytes)) {
        if (e.code != ENOENT) stored.error = e;
        return stored;
    }
    if (bytes.isEmpty()) return stored;
    IniScratch scratch(QDir::tempPath());
    if (!scratch.fill(bytes)) {
        stored.error = {EIO};
        return stored;
    }
    QSettings ini(scratch.path(), QSettings::IniFormat);
    ini.beginGroup(QLatin1StringView(settings_keys::kSection));
    for (const QString& key : ini.childKeys()) {
        const QVariant value = ini.value(key);
        // A value written by hand as a, b reads back as a list; keep it as the text it was.
        stored.values.insert(key, value.typeId() == QMetaType::QStringList
                                      ? value.toStringList().join(QStringLiteral(", "))
                                      : value.toString());
    }
    return stored;
}

QString SettingsStore::read(const QString& appName, const QString& key,
                            const QString& defaultValue) const {
    return load(appName).value(key, defaultValue);
}

bool SettingsStore::save(const QString& appName, const QString& key, const QString& value) {
    return saveAll(appName, {{key, value}});
}

bool SettingsStore::saveAll(const QString& appName,
                            const QList<std::pair<QString, QString>>& values) {
    if (values.isEmpty()) return true;
    if (!QDir().mkpath(folder_)) return false;
    const QString path = filePath(appName);
    // QSettings keeps the INI format as it reads it, in a scratch copy of the file; the copy's
    // bytes then replace the file in one step, as every user file is replaced. The scratch name
    // is no application's.
    QByteArray current;
    if (const FsError e = readOrdinaryFile(path, current); e && e.code != ENOENT) return false;
    IniScratch scratch(folder_);
    if (!scratch.fill(current)) return false;
    {
        QSettings ini(scratch.path(), QSettings::IniFormat);
        ini.beginGroup(QLatin1StringView(settings_keys::kSection));
        for (const auto& [key, value] : values) ini.setValue(key, value);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError) return false;
    }
    QByteArray bytes;
    if (readOrdinaryFile(scratch.path(), bytes)) return false;
    return !writeFileAtomically(
        path, std::string_view(bytes.constData(), std::size_t(bytes.size())), *calls_);
}

}  // namespace brindle
