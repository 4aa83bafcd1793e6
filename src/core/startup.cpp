/*
 * Brings a fresh AppState to the point where the program can work, reporting through the view.
 * Values come in layers: the command line or the defaults file fills fields first, and the stored
 * settings then replace them or fall back on them. The data folder is settled next, since the
 * table paths and the unpacking test are built from it. Unreadable values are collected as
 * problems and start-up continues, whereas an error from a table or from unpacking ends it at
 * once. The table guards and unreadSettings are left in the state for shutdown, which uses them to
 * decide what it may overwrite.
 */
#include "core/startup.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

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
    // Each pass takes one line, empty ones included: "a\r\n\r\nb\n" gives "a", "" and "b". After
    // the last line end start equals n, so no further line is added, and an empty file gives an
    // empty list.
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
    // lastIndexOf gives -1 when a separator is absent, so a bare file name starts at 0. For
    // "/music/old.txt" the last separator is at 6, nameStart is 7 and "old.txt" is passed on.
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
        // These names have to be set before the command line is looked at, because takeCommandLine
        // replaces the first two when its file exists. The name of the offline lists file is the
        // same for every run.
        s_.AppName = QStringLiteral("Brindle");
        s_.LocationsFileName = QStringLiteral("Locations.txt");
        s_.OfflineLocationsFileName = QStringLiteral("OfflineLocations.txt");

        // A command line keeps the defaults file from being read even when the file it names is
        // missing.
        if (!env_.commandLine.isEmpty()) {
            takeCommandLine();
        } else if (env_.readsDefaultsFile) {
            readDefaultsFile();
        }
        // Loaded only now because AppName, which a listing file changes, selects the settings to
        // read.
        const StoredSettings stored = env_.settings.load(s_.AppName);
        if (stored.error)
            problem(startup_text::kUnreadableSettingsFile.toString().arg(
                settingsFile(), stored.error.description()));
        readPlacement(stored);
        const QList<const SettingRow*> unread = readSettings(stored);
        if (webUpdateConfigured(s_)) view_.setWebUpdateEnabled(true);
        settleLocalFolder();
        // Taken after the data folder is settled, so that shutdown compares like with like.
        for (const SettingRow* row : unread)
            s_.unreadSettings.insert(QLatin1StringView(row->key), row->get(s_, env_.locale));
        // All problems so far go into one message, shown before the tables are read, so that they
        // are seen even if a table then stops start-up.
        if (!result_.problems.isEmpty())
            view_.message(result_.problems.join(QStringLiteral("\r\n\r\n")));
        // On failure here the second table is not read either, so both guards stay set.
        if (auto e = readTable(s_.LocationsFileName, s_.LocalLocations, s_.localLocationsGuard))
            return fail(*e, s_.LocalFolder + s_.LocationsFileName);
        if (auto e = readTable(s_.OfflineLocationsFileName, s_.OfflineLists, s_.offlineListsGuard))
            return fail(*e, s_.LocalFolder + s_.OfflineLocationsFileName);
        if (mainListingNeedsUnpacking(s_)) {
            // Set before the call, so that the result still tells of the request when unpacking
            // fails.
            result_.unpackRequested = true;
            const QString archive = s_.LocalFolder + s_.ArchiveFile;
            if (auto e = view_.unpackMainListing(archive, s_.LocalFolder)) return fail(*e, archive);
        }
        view_.yieldToUi();
        return result_;
    }

private:
    // An error that ends start-up, with the file it came from.
    StartupResult fail(NumberedError error, const QString& file) {
        // The result keeps the problems and flags gathered so far; the fatal error goes into its
        // own fields and not into problems.
        result_.ok = false;
        result_.error = error;
        result_.errorMessage = startup_text::kAboutFile.toString().arg(
            startup_text::kErrorPrefix.toString() + error.text(), file);
        view_.message(result_.errorMessage);
        return result_;
    }

    void takeCommandLine() {
        const QString path = commandLineListing(env_.commandLine, env_.workingFolder);
        // Set whether or not the file exists. The TextFile row uses it as its default, so a text
        // stored under the chosen AppName still replaces it.
        s_.TextFile = path;
        if (isOrdinaryFile(path)) {
            result_.commandLineFileFound = true;
            s_.AppName = path;
            s_.LocationsFileName = locationsFileNameFor(path);
        } else {
            view_.message(startup_text::kAboutFile.toString().arg(
                startup_text::kCommandLineFileMissing.toString(), path));
        }
    }

    void problem(const QString& text) { result_.problems.append(text); }
    QString settingsFile() const { return env_.settings.filePath(s_.AppName); }

    // The lines that are there are taken; a missing line leaves its value empty.
    void readDefaultsFile() {
        const QString path = QDir(env_.workingFolder).filePath(kDefaultsFile);
        // Having no defaults file is a normal case and is not reported; only a failed read of an
        // existing one is.
        if (!isOrdinaryFile(path)) return;
        QByteArray bytes;
        if (const FsError e = readOrdinaryFile(path, bytes)) {
            problem(startup_text::kUnreadableDefaultsFile.toString().arg(path, e.description()));
            return;
        }
        const QStringList lines = textLines(bytes);
        struct Line {
            const char* key;
            QString* value;
        };
        // The order of this array is the file's format: the first line is LocalFolder, the fourth
        // WebServer. Reordering it would give the lines of existing files to other fields. Lines
        // after the fourth are ignored.
        const Line targets[] = {{settings_keys::kLocalFolder, &s_.LocalFolder},
                                {settings_keys::kTextFile, &s_.TextFile},
                                {settings_keys::kArchiveFile, &s_.ArchiveFile},
                                {settings_keys::kWebServer, &s_.WebServer}};
        QStringList missing;
        for (qsizetype i = 0; i < qsizetype(std::size(targets)); ++i) {
            if (i < lines.size())
                *targets[i].value = lines[i];
            else
                missing.append(QLatin1StringView(targets[i].key));
        }
        if (!missing.isEmpty())
            problem(startup_text::kShortDefaultsFile.toString().arg(
                path, QString::number(lines.size()), missing.join(QStringLiteral(", "))));
    }

    void readPlacement(const StoredSettings& stored) {
        // Starting from the window's own rectangle means that a missing or unreadable value leaves
        // that edge or size as it was.
        QRectF placed = view_.placementTwips();
        for (const PlacementRow& row : placementRows()) {
            const auto text = stored.values.constFind(QLatin1StringView(row.key));
            if (text == stored.values.cend()) continue;
            if (const auto value = parseTwips(*text)) {
                // Moving an edge keeps the size and setting a size keeps the top left corner, so
                // the rows do not disturb each other. A window at left 100, top 200 with a stored
                // top of 50 ends at left 100, top 50, equally large.
                row.set(placed, *value);
            } else {
                problem(startup_text::kUnreadablePlacement.toString().arg(
                    QLatin1StringView(row.key), settingsFile(), *text));
            }
        }
        view_.setPlacementTwips(placed);
    }

    // The settings that could not be read: each took its default.
    QList<const SettingRow*> readSettings(const StoredSettings& stored) {
        const SettingDefaults defaults{env_.now, env_.defaultEnqueueCommand};
        QList<const SettingRow*> unread;
        for (const SettingRow& row : settingRows()) {
            const QString key = QLatin1StringView(row.key);
            // Worked out before the field is set, because the default of a text row is the field's
            // present value, put there by the command line or the defaults file.
            const QString fallback = row.defaultText(s_, defaults, env_.locale);
            // After a failed load every row counts as unread, so shutdown leaves out each setting
            // that has not been changed since.
            if (stored.error) unread.append(&row);
            const auto text = stored.values.constFind(key);
            if (text == stored.values.cend()) {
                row.set(s_, fallback, env_.locale);
                continue;
            }
            // A failed set leaves the field alone, so the default has to be stored explicitly. For
            // a SearchAsYouType text of "maybe" the fallback "1" turns the switch on, and the row
            // is noted as unread.
            if (row.set(s_, *text, env_.locale)) continue;
            row.set(s_, fallback, env_.locale);
            unread.append(&row);
            problem(startup_text::kUnreadableSetting.toString().arg(key, settingsFile(), *text));
        }
        return unread;
    }

    void settleLocalFolder() {
        // Only the default folder is created here; a folder named by the settings or the defaults
        // file is taken as it is.
        if (s_.LocalFolder.isEmpty()) {
            s_.LocalFolder = env_.defaultDataFolder;
            if (env_.createsDataFolder) QDir().mkpath(s_.LocalFolder);
        }
        // Paths are built by plain appending: without the slash "/data" and "Locations.txt" would
        // give "/dataLocations.txt".
        if (!s_.LocalFolder.endsWith(u'/')) s_.LocalFolder += u'/';
    }

    std::optional<NumberedError> readTable(const QString& fileName, LocationTable& table,
                                           TableGuard& guard) {
        const LocationReadResult read = readLocationListFile(s_.LocalFolder + fileName, table);
        if (!read.ok) return read.error;
        // Cleared only after a complete read. On the error path above it stays set, which keeps
        // shutdown from replacing an existing file with a partial table.
        guard.readIncomplete = false;
        return std::nullopt;
    }

    AppState& s_;
    StartupView& view_;
    const StartupEnvironment& env_;
    StartupResult result_;
};

}  // namespace

// A view that does not override this unpacks nothing and reports no error, so start-up goes on and
// unpackRequested is the only sign that the listing was missing.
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
                                             const Locale& locale, bool findsMediaPlayer) {
    // The values follow the order of the struct's fields. The two flags at its end keep their
    // default of true unless the caller clears them. The settings store is held by reference and
    // must outlive the environment.
    return {commandLine,
            QDir::currentPath(),
            defaultDataFolder(),
            settings,
            DateTime::fromQDateTime(QDateTime::currentDateTime()),
            locale,
            findsMediaPlayer ? defaultEnqueueCommand() : QString()};
}

QString commandLineListing(const QString& commandLine, const QString& workingFolder) {
    if (commandLine.isEmpty() || QDir::isAbsolutePath(commandLine)) return commandLine;
    const QString inWorkingFolder = QDir(workingFolder).absoluteFilePath(commandLine);
    // With the working folder "/music", the text "lists/../old.txt" becomes "/music/old.txt" if
    // that file exists. Otherwise the text is returned unchanged, so that the message about a
    // missing file shows what was typed.
    return isOrdinaryFile(inWorkingFolder) ? QDir::cleanPath(inWorkingFolder) : commandLine;
}

// A file name with spaces that arrives as several arguments is put together again here. With no
// arguments the text is empty, which start-up takes as no command line.
QString commandLineText(const QStringList& args) { return args.mid(1).join(u' '); }

bool webUpdateConfigured(const AppState& state) {
    return !state.WebServer.isEmpty() && !state.ArchiveFile.isEmpty();
}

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
