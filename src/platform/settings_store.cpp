#include "platform/settings_store.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QUrl>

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

QString SettingsStore::read(const QString& appName, const QString& key,
                            const QString& defaultValue) const {
    QSettings ini(filePath(appName), QSettings::IniFormat);
    ini.beginGroup(QLatin1StringView(settings_keys::kSection));
    const QVariant value = ini.value(key);
    if (!value.isValid()) return defaultValue;
    // A value written by hand as a, b reads back as a list; keep it as the text it was.
    if (value.typeId() == QMetaType::QStringList)
        return value.toStringList().join(QStringLiteral(", "));
    return value.toString();
}

bool SettingsStore::save(const QString& appName, const QString& key, const QString& value) {
    if (!QDir().mkpath(folder_)) return false;
    const QString path = filePath(appName);
    // QSettings keeps the INI format as it reads it, in a scratch copy of the file; the copy's
    // bytes then replace the file in one step, as every user file is replaced. The scratch name
    // is no application's.
    QTemporaryFile scratch(QDir(folder_).filePath(QStringLiteral("XXXXXX.scratch")));
    if (!scratch.open()) return false;
    QFile current(path);
    if (current.open(QIODevice::ReadOnly)) {
        if (scratch.write(current.readAll()) < 0) return false;
    } else if (current.exists()) {
        return false;
    }
    scratch.close();
    {
        QSettings ini(scratch.fileName(), QSettings::IniFormat);
        ini.beginGroup(QLatin1StringView(settings_keys::kSection));
        ini.setValue(key, value);
        ini.endGroup();
        ini.sync();
        if (ini.status() != QSettings::NoError) return false;
    }
    QFile written(scratch.fileName());
    if (!written.open(QIODevice::ReadOnly)) return false;
    const QByteArray bytes = written.readAll();
    return !writeFileAtomically(
        path, std::string_view(bytes.constData(), std::size_t(bytes.size())), *calls_);
}

}  // namespace brindle
