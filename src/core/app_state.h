#pragma once

#include <QList>
#include <QString>

#include "core/table_guard.h"
#include "platform/date_time.h"

namespace brindle {

// One row of a location table: a description and a path (a folder for local locations, a
// listing file for offline lists). Texts are held in Unicode; files store them in the code page.
struct Location {
    QString description;
    QString path;
    friend bool operator==(const Location&, const Location&) = default;
};

// Rows 1 to count of a location table, kept as a list (row n is rows[n - 1]).
struct LocationTable {
    static constexpr int kMaxRows = 2000;
    QList<Location> rows;
    int count() const { return int(rows.size()); }
};

// The state that the windows and operations share. It lives for the whole run, is filled by
// start-up and saved by shutdown. Everything here is touched only from the UI thread; long
// operations yield to the event loop and the flags are the only coordination between them.
struct AppState {
    // Settings values.
    QString LocalFolder;  // the local data folder; ends with "/" once start-up has run
    QString TextFile;     // the main listing file: a name inside LocalFolder or a full path
    QString ArchiveFile;
    QString WebServer;
    QString NickName;
    DateTime JoinDate;

    // Location tables.
    LocationTable LocalLocations;
    LocationTable OfflineLists;
    // Whether shutdown may write each table back to its file (see TableGuard).
    TableGuard localLocationsGuard;
    TableGuard offlineListsGuard;

    // Shared flags, all false at start.
    bool StopFlag = false;           // a request to stop the running search, download or indexing
    bool RefreshBusy = false;        // a listing refresh is running
    bool QuitDuringRefresh = false;  // the main window closed during a refresh
    bool QuitPending = false;        // the main window has closed; the timer finishes the quit
    bool Unloading = false;          // the close handling has run; a further close does nothing

    QString IndexProblems;

    // Main-window variables shared by several handlers.
    QString AppName = QStringLiteral("Brindle");
    QString LocationsFileName = QStringLiteral("Locations.txt");
    QString OfflineLocationsFileName = QStringLiteral("OfflineLocations.txt");
    qint64 ItemsFound = 0;  // hits added by the current search run
};

}  // namespace brindle
