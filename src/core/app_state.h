#pragma once

#include <QHash>
#include <QString>
#include <atomic>
#include <cstdint>

#include "indexing/location.h"
#include "indexing/table_guard.h"
#include "peer/peer_context.h"
#include "peer/send_queue.h"
#include "platform/date_time.h"

namespace brindle {

// The state that the windows and operations share. It lives for the whole run, is filled by
// start-up and saved by shutdown. Everything here is touched only from the UI thread, except
// the stop requests, which other threads may set and poll. Long operations yield to the event
// loop and the flags are the only coordination between them.
struct AppState {
    // Settings values.
    QString LocalFolder;  // the local data folder; ends with "/" once start-up has run
    QString TextFile;     // the main listing file: a name inside LocalFolder or a full path
    QString ArchiveFile;
    QString WebServer;
    QString NickName;
    DateTime JoinDate;
    QString EnqueueCommand;  // the media player command that enqueues a file; empty for none

    // Location tables.
    LocationTable LocalLocations;
    LocationTable OfflineLists;
    // Whether shutdown may write each table back to its file (see TableGuard).
    TableGuard localLocationsGuard;
    TableGuard offlineListsGuard;
    // The settings that start-up could not read (by key), each with the value it took instead:
    // shutdown leaves their stored text alone unless they were changed meanwhile.
    QHash<QString, QString> unreadSettings;

    // One stop request per operation, so that a Stop meant for one never cuts another: Find
    // pressed as Stop stops its search, the progress window's Cancel the download or unpack it
    // shows, and a quit all of them (stopAll). Lower libraries get a reference to their own.
    std::atomic<bool> SearchStop = false;
    std::atomic<bool> RefreshStop = false;
    std::atomic<bool> UpdateStop = false;
    void stopAll() {
        SearchStop = true;
        RefreshStop = true;
        UpdateStop = true;
    }

    // Shared flags, all false at start.
    bool RefreshBusy = false;        // a listing refresh is running
    bool QuitDuringRefresh = false;  // the main window closed during a refresh
    bool QuitPending = false;        // the main window has closed; the timer finishes the quit
    bool Unloading = false;          // the close handling has run; a further close does nothing
    // The lists are shared with peers (a setting): the window serves them, and the refresh packs
    // each listing into the archive they are sent.
    bool SharingLists = false;
    // Lists received from peers are kept and offered as offline lists (a setting).
    bool KeepingReceived = false;
    // A change of the query or the desired match searches at once (a setting), where every
    // listing has a fresh search index.
    bool SearchAsYouType = true;
    // A search compares query and listings with accents folded away, é as e (a setting).
    bool IgnoreAccents = false;

    QString IndexProblems;

    // The requesting peer's outgoing messages, and what it learnt of the serving peer.
    brindle::SendQueue SendQueue;
    QString PeerInfo;
    QString PeerAddress;
    QString IncomingList;

    // Main-window variables shared by several handlers.
    QString AppName = QStringLiteral("Brindle");
    QString LocationsFileName = QStringLiteral("Locations.txt");
    QString OfflineLocationsFileName = QStringLiteral("OfflineLocations.txt");
    std::int64_t ItemsFound = 0;  // hits added by the current search run
};

// The part of the state that the peer ends use.
inline PeerContext peerContextOf(AppState& s) {
    return {s.NickName,  s.JoinDate, s.LocalLocations, s.LocalFolder,
            s.SendQueue, s.PeerInfo, s.PeerAddress,    s.IncomingList};
}

}  // namespace brindle
