#include "core/startup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include "actions/enqueue_command.h"
#include "core/base_file_name.h"
#include "core/setting_values.h"
#include "core/settings_table.h"
#include "indexing/location_list_file.h"
#include "listing/listing_paths.h"
#include "platform/code_page.h"
#include "platform/file_rules.h"

namespace brindle {

namespace {

constexpr auto kDefaultsFile = QLatin1StringView("defaults.txt");

// The lines of a text file; CR, CR LF and LF end a line, and a final line end starts no line.
QStringList textLines(const QByteArray& bytes) {
    QStringList lines;
    const CodePage& page = CodePage::defaultPage();
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    while (start < n) {
        qsizetype end = start;
        while (end < n && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        lines.append(page.toUnicode(std::string_view(bytes.constData() + start, end - start)));
        if (end < n && bytes[end] == '\r' && end + 1 < n && bytes[end + 1] == '\n') ++end;
        start = end + 1;
    }
    return lines;
}

// The local locations file of a run started with a listing file: its base name, "_" and
// "Locations.txt", inside LocalFolder. Only the file name of the listing file is used: for a
// name without an extension BaseFileName gives the whole path, which appended to LocalFolder
// names no writable file, and the table could never be saved.
QString locationsFileNameFor(const QString& listingPath) {
    const qsizetype nameStart =
        std::max(listingPath.lastIndexOf(u'/'), listingPath.lastIndexOf(u'\\')) + 1;
    return BaseFileName(listingPath.sliced(nameStart)) + QStringLiteral("_Locations.txt");
}

class Run {
public:
    Run(AppState& state, StartupView& view, const StartupEnvironment& env)
        : s_(state), view_(view), env_(env) {}

    StartupResult operator()() {
        // Until a table has been read to its end, shutdown must not replace its file.
        s_.localLocationsGuard.readIncomplete = true;
        s_.offlineListsGuard.readIncomplete = true;

        view_.setVersionText(versionText());
        view_.setWebUpdateEnabled(false);
        s_.AppName = QStringLiteral("Brindle");
        s_.LocationsFileName = QStringLiteral("Locations.txt");
        s_.OfflineLocationsFileName = QStringLiteral("OfflineLocations.txt");

        if (!env_.commandLine.isEmpty()) {
            takeCommandLine();
        } else if (env_.readsDefaultsFile) {
            if (auto e = readDefaultsFile()) return fail(*e);
        }
        if (auto e = readPlacement()) return fail(*e);
        if (auto e = readSettings()) return fail(*e);
        if (!s_.WebServer.isEmpty() && !s_.ArchiveFile.isEmpty()) view_.setWebUpdateEnabled(true);
        settleLocalFolder();
        if (auto e = readTable(s_.LocationsFileName, s_.LocalLocations, s_.localLocationsGuard))
            return fail(*e);
        if (auto e = readTable(s_.OfflineLocationsFileName, s_.OfflineLists, s_.offlineListsGuard))
            return fail(*e);
        if (mainListingNeedsUnpacking(s_)) {
            result_.unpackRequested = true;
            if (auto e = view_.unpackMainListing(s_.LocalFolder + s_.ArchiveFile, s_.LocalFolder))
                return fail(*e);
        }
        view_.yieldToUi();
        return result_;
    }

private:
    StartupResult fail(NumberedError error) {
        result_.ok = false;
        result_.error = error;
        result_.errorMessage = startup_text::kErrorPrefix.toString() + error.text();
        view_.message(result_.errorMessage);
        return result_;
    }

    void takeCommandLine() {
        const QString path = commandLineListing(env_.commandLine, env_.workingFolder);
        s_.TextFile = path;
        if (isOrdinaryFile(path)) {
            result_.commandLineFileFound = true;
            s_.AppName = path;
            s_.LocationsFileName = locationsFileNameFor(path);
        } else {
            view_.message(startup_text::kCommandLineFileMissing.toString());
        }
    }

    std::optional<NumberedError> readDefaultsFile() {
        const QString path = QDir(env_.workingFolder).filePath(kDefaultsFile);
        if (!isOrdinaryFile(path)) return std::nullopt;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) return errors::kPathFileAccess;
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError) return errors::kPathFileAccess;
        const QStringList lines = textLines(bytes);
        QString* const targets[] = {&s_.LocalFolder, &s_.TextFile, &s_.ArchiveFile, &s_.WebServer};
        for (int i = 0; i < 4; ++i) {
            if (i >= lines.size()) return errors::kInputPastEndOfFile;
            *targets[i] = lines[i];
        }
        return std::nullopt;
    }

    QString setting(const char* key, const QString& defaultValue) const {
        return env_.settings.read(s_.AppName, QLatin1StringView(key), defaultValue);
    }

    std::optional<NumberedError> readPlacement() {
        const QRectF current = view_.placementTwips();
        QRectF placed = current;
        for (const PlacementRow& row : placementRows()) {
            const auto value = parseTwips(setting(row.key, twipsText(row.get(current))));
            if (!value) {
                if (placed != current) view_.setPlacementTwips(placed);
                return errors::kTypeMismatch;
            }
            row.set(placed, *value);
        }
        view_.setPlacementTwips(placed);
        return std::nullopt;
    }

    std::optional<NumberedError> readSettings() {
        const SettingDefaults defaults{env_.now, env_.defaultEnqueueCommand};
        for (const SettingRow& row : settingRows()) {
            const QString text = setting(row.key, row.defaultText(s_, defaults, env_.locale));
            if (!row.set(s_, text, env_.locale)) return errors::kTypeMismatch;
        }
        return std::nullopt;
    }

    void settleLocalFolder() {
        if (s_.LocalFolder.isEmpty()) {
            s_.LocalFolder = env_.defaultDataFolder;
            if (env_.createsDataFolder) QDir().mkpath(s_.LocalFolder);
        }
        if (!s_.LocalFolder.endsWith(u'/')) s_.LocalFolder += u'/';
    }

    std::optional<NumberedError> readTable(const QString& fileName, LocationTable& table,
                                           TableGuard& guard) {
        const LocationReadResult read = readLocationListFile(s_.LocalFolder + fileName, table);
        if (!read.ok) return read.error;
        guard.readIncomplete = false;
        return std::nullopt;
    }

    AppState& s_;
    StartupView& view_;
    const StartupEnvironment& env_;
    StartupResult result_;
};

}  // namespace

std::optional<NumberedError> StartupView::unpackMainListing(const QString&, const QString&) {
    return std::nullopt;
}

QString versionText() {
    return QStringLiteral("Ver:%1.%2(%3)")
        .arg(BRINDLE_VERSION_MAJOR)
        .arg(BRINDLE_VERSION_MINOR)
        .arg(BRINDLE_VERSION_REVISION);
}

QString defaultDataFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Brindle/");
}

StartupEnvironment processStartupEnvironment(const QString& commandLine, SettingsStore& settings,
                                             const Locale& locale) {
    return {commandLine,
            QDir::currentPath(),
            defaultDataFolder(),
            settings,
            DateTime::fromQDateTime(QDateTime::currentDateTime()),
            locale,
            EnqueueCommand::defaultText()};
}

QString commandLineListing(const QString& commandLine, const QString& workingFolder) {
    if (commandLine.isEmpty() || QDir::isAbsolutePath(commandLine)) return commandLine;
    const QString inWorkingFolder = QDir(workingFolder).absoluteFilePath(commandLine);
    return isOrdinaryFile(inWorkingFolder) ? QDir::cleanPath(inWorkingFolder) : commandLine;
}

QString commandLineText(const QStringList& args) { return args.mid(1).join(u' '); }

bool mainListingNeedsUnpacking(const AppState& state) {
    // The same path as the search reads: a full TextFile path is that file, not one inside
    // LocalFolder, which never exists and would unpack the archive over it at every start.
    return !state.TextFile.isEmpty() &&
           !isOrdinaryFile(mainListingPath(state.LocalFolder, state.TextFile)) &&
           !state.ArchiveFile.isEmpty() && isOrdinaryFile(state.LocalFolder + state.ArchiveFile);
}

StartupResult runStartup(AppState& state, StartupView& view, const StartupEnvironment& env) {
    return Run(state, view, env)();
}

}  // namespace brindle
