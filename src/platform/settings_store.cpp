#include "platform/settings_store.h"

#include <QDir>
#include <QSettings>
#include <QStandardPaths>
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

SettingsStore::SettingsStore(QString configFolder) : folder_(std::move(configFolder)) {}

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
    QSettings ini(filePath(appName), QSettings::IniFormat);
    ini.beginGroup(QLatin1StringView(settings_keys::kSection));
    ini.setValue(key, value);
    ini.endGroup();
    ini.sync();
    return ini.status() == QSettings::NoError;
}

}  // namespace brindle
