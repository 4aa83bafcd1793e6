#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

#include "core/app_state.h"
#include "platform/date_time.h"
#include "platform/dialogs.h"
#include "platform/locale_format.h"
#include "platform/numbered_error.h"
#include "platform/settings_store.h"

namespace brindle {

namespace startup_text {
inline constexpr QStringView kErrorPrefix = u"Statup error: ";
// A start-up message and the file it is about: %1 the message, %2 the file.
inline constexpr QStringView kAboutFile = u"%1 (file: %2)";
inline constexpr QStringView kCommandLineFileMissing =
    u"Could not find file specified on command line. Using default file.";
// Values that cannot be read take their defaults, and start-up goes on: %1 the key, %2 the
// settings file, %3 the stored text.
inline constexpr QStringView kUnreadablePlacement =
    u"The setting %1 in %2 cannot be read (\"%3\"): the window's own %1 is used.";
inline constexpr QStringView kUnreadableSetting =
    u"The setting %1 in %2 cannot be read (\"%3\"): its default is used, and the stored text "
    u"is kept unless %1 is changed.";
// %1 the file, %2 the system's reason.
inline constexpr QStringView kUnreadableSettingsFile =
    u"The settings file %1 cannot be read (%2): every setting takes its default, and the file "
    u"is kept as it is.";
inline constexpr QStringView kUnreadableDefaultsFile =
    u"The defaults file %1 cannot be read (%2), so it gives no values.";
// %1 the file, %2 the number of lines it has, %3 the keys of the lines it lacks.
inline constexpr QStringView kShortDefaultsFile =
    u"The defaults file %1 ends after line %2, so it gives no value for %3.";
}  // namespace startup_text

// What start-up needs from the main window. Placement rectangles are in twips: x is the left
// edge, y the top edge.
class StartupView : public EventYield {
public:
    virtual void setVersionText(const QString& text) = 0;  // lblVer
    virtual void setWebUpdateEnabled(bool enabled) = 0;    // the WebUpdate button
    virtual QRectF placementTwips() const = 0;
    virtual void setPlacementTwips(const QRectF& rect) = 0;
    virtual void message(const QString& text) = 0;  // OK box titled "Brindle"
    // Unpacks the main listing file from archivePath into folder (shows the main window and the
    // progress window meanwhile). Called only when the main listing file is missing and its
    // archive is there. An error stops start-up with its message.
    virtual std::optional<NumberedError> unpackMainListing(const QString& archivePath,
                                                           const QString& folder);
};

// A view without a window: for brindle-cli and tests. Messages are collected, the placement is
// kept as set, yields are counted.
class HeadlessStartupView : public StartupView {
public:
    void setVersionText(const QString& text) override { versionText = text; }
    void setWebUpdateEnabled(bool enabled) override { webUpdateEnabled = enabled; }
    QRectF placementTwips() const override { return placement; }
    void setPlacementTwips(const QRectF& rect) override { placement = rect; }
    void message(const QString& text) override { messages.append(text); }
    void yieldToUi() override { ++yields; }

    QString versionText;
    bool webUpdateEnabled = false;
    QRectF placement;
    QStringList messages;
    int yields = 0;
};

// Everything start-up reads from outside the window.
struct StartupEnvironment {
    QString commandLine;        // the arguments after Qt took its own, joined with single spaces
    QString workingFolder;      // where "defaults.txt" is looked for; relative paths start here
    QString defaultDataFolder;  // LocalFolder when none is set; created when used
    SettingsStore& settings;
    DateTime now;                        // JoinDate of a first run
    Locale locale;                       // the general date form of JoinDate
    QString defaultEnqueueCommand = {};  // EnqueueCommand when none is stored
    // "defaults.txt" seeds the desktop program's first run; brindle-cli reads none, and its
    // find makes no folder.
    bool readsDefaultsFile = true;
    bool createsDataFolder = true;
};

struct StartupResult {
    bool ok = true;
    std::optional<NumberedError> error;  // the error that stopped start-up
    QString errorMessage;                // "Statup error: " ..., also shown through the view
    // Values of the defaults file or the settings that could not be read and took their
    // defaults; start-up went on. Shown through the view in one message.
    QStringList problems;
    bool commandLineFileFound = false;  // the command line named an existing file
    bool unpackRequested = false;       // the view was asked to unpack the main listing file
};

// The environment of this process: its current folder, the default data folder and the local
// time now. Both programs start up with it. The default enqueue command is looked for along
// PATH only when findsMediaPlayer: brindle-cli enqueues nothing and saves no settings, and the
// look is a good part of a quick search's start.
StartupEnvironment processStartupEnvironment(const QString& commandLine, SettingsStore& settings,
                                             const Locale& locale, bool findsMediaPlayer = true);

// "Ver:2.5(64)" from the build's version numbers.
QString versionText();
// $XDG_DATA_HOME/Brindle/ (normally ~/.local/share/Brindle/), ending with "/".
QString defaultDataFolder();
// The command-line text: args after the program name (args[0]) joined with single spaces.
QString commandLineText(const QStringList& args);
// The listing file that the command-line text names: a text that names an existing file
// relative to the working folder (as file managers and shells pass them) becomes that file's
// absolute path, so that the search finds it; any other text is kept as it is.
QString commandLineListing(const QString& commandLine, const QString& workingFolder);
// Whether the settings name an update: WebServer and ArchiveFile both set. The WebUpdate button
// is enabled only then.
bool webUpdateConfigured(const AppState& state);
// Whether step "unpack" applies: TextFile set, the main listing file missing (where the search
// looks for it), ArchiveFile set and LocalFolder + ArchiveFile present.
bool mainListingNeedsUnpacking(const AppState& state);

// The main window's load handler without its widgets: version, application name and location
// file names, the command line or "defaults.txt", the settings, the two location tables, the
// unpacking and one yield. state must be fresh (empty tables). A value of the defaults file or
// of the settings that cannot be read (a missing line, a stored text that is no number or
// date, a settings file that is no ordinary file) takes its default and is reported with its
// key and file, and every other value is read as usual; state.unreadSettings names such
// settings, so that shutdown does not write the defaults over them. On any other error the
// remaining steps are skipped and "Statup error: <number> <description>" is shown; the guards
// of the tables not read completely are set so that shutdown keeps their files.
StartupResult runStartup(AppState& state, StartupView& view, const StartupEnvironment& env);

}  // namespace brindle
