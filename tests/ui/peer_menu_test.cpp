/*
 * Runs several main windows in one process and lets them exchange lists over the loopback address.
 * A sharing window is opened, its share action is triggered and its port is read; an asking window
 * gets that address from a replaced askForPeer and starts the exchange with its connect action.
 * The exchange goes on while the event loop runs, so results are awaited with qWaitFor and not
 * read straight after the trigger. Tests of remembered choices pass them from one window to the
 * next through the fixture's shared settings.
 */
#include "ui/peer_menu.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QStatusBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/app_state.h"
#include "core/startup.h"
#include "peer/list_archive.h"
#include "peer/list_packer.h"
#include "peer/serving_peer.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "ui/search_form.h"

namespace brindle {
namespace {

// Windows of one user, each started up from the same settings, sharing on a free port.
class PeerMenuTest : public ::testing::Test {
protected:
    // The state is declared before the form that uses it and so outlives it. The form owns the
    // menu: peers is a plain pointer, valid as long as the form.
    struct Window {
        AppState state;
        std::unique_ptr<SearchForm> form;
        PeerMenu* peers = nullptr;
    };

    // Opens a window the way a start of the program does, from the settings an earlier window
    // saved. The result owns everything, so resetting it ends that window.
    std::unique_ptr<Window> open() {
        auto w = std::make_unique<Window>();
        w->form = std::make_unique<SearchForm>(w->state, dialogs, locale, settings);
        w->peers = w->form->findChild<PeerMenu*>();
        // Has to come before load(), which starts sharing by itself when the settings say so. Port
        // 0 lets the system choose a free one, so windows do not collide.
        w->peers->sharePort = 0;
        // The date passed in here comes back in the messages below as "joined 1/2/1900".
        w->form->load(StartupEnvironment{{},
                                         dir.path(),
                                         dir.filePath("data") + u'/',
                                         settings,
                                         DateTime::fromParts(1900, 1, 2, 12),
                                         locale});
        return w;
    }

    QTemporaryDir dir;
    // Built from dir, so it must stay declared after it: members are initialized in the order of
    // their declaration.
    SettingsStore settings{dir.filePath(QStringLiteral("config"))};
    test::ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
};

TEST_F(PeerMenuTest, SharingIsOffUntilTurnedOnAndThenRemembered) {
    auto first = open();
    QAction* share = first->peers->shareAction();
    EXPECT_TRUE(share->isCheckable());
    EXPECT_FALSE(share->isChecked());
    EXPECT_FALSE(first->peers->servingPeer().isListening());

    share->trigger();
    EXPECT_TRUE(share->isChecked());
    EXPECT_TRUE(first->peers->servingPeer().isListening());
    EXPECT_TRUE(first->state.SharingLists);
    first->form->close();  // the choice is saved with the other settings
    first.reset();

    auto second = open();
    EXPECT_TRUE(second->peers->shareAction()->isChecked());
    EXPECT_TRUE(second->peers->servingPeer().isListening());
    // Turned off and saved once more, so that off is shown to be remembered as well and not just
    // on.
    second->peers->shareAction()->trigger();
    EXPECT_FALSE(second->peers->servingPeer().isListening());
    EXPECT_FALSE(second->state.SharingLists);
    second->form->close();
    second.reset();
    // The temporary window lives to the end of the whole expression, long enough for its action to
    // be read.
    EXPECT_FALSE(open()->peers->shareAction()->isChecked());
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(PeerMenuTest, KeepReceivedListsIsRememberedToo) {
    auto first = open();
    EXPECT_FALSE(first->peers->keepAction()->isChecked());
    first->peers->keepAction()->trigger();
    EXPECT_TRUE(first->state.KeepingReceived);
    first->form->close();
    first.reset();
    auto second = open();
    EXPECT_TRUE(second->peers->keepAction()->isChecked());
    EXPECT_TRUE(second->state.KeepingReceived);
    // Back to off and saved, so the third window shows that the stored value follows both changes.
    second->peers->keepAction()->trigger();
    second->form->close();
    second.reset();
    EXPECT_FALSE(open()->peers->keepAction()->isChecked());
}

TEST_F(PeerMenuTest, ConnectToPeerRunsTheDialogueOnTheWindowsTimer) {
    auto w = open();
    // Set after loading and before connecting; the peer has to answer with this name and not one
    // fixed at startup.
    w->state.NickName = QStringLiteral("Me");
    w->peers->shareAction()->trigger();
    const quint16 port = w->peers->servingPeer().port();

    // Replaces the question for an address, so nothing waits for input. The part after the colon
    // is not a number, so the text is refused with a message before any exchange starts.
    w->peers->askForPeer = [] { return std::optional<QString>("peer:60x"); };
    w->peers->connectAction()->trigger();
    EXPECT_EQ(dialogs.messages(), QStringList{"Not a peer address: peer:60x"});

    // The port is captured by value, as the function is kept by the menu and called later.
    w->peers->askForPeer = [port] {
        return std::optional<QString>(QString("127.0.0.1:%1").arg(port));
    };
    w->peers->connectAction()->trigger();
    // The window talks to itself: it learns its own name, and its list reply has no names.
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->state.SendQueue.QueueHead == 3; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->state.PeerInfo.isEmpty(); }, 5000));
    EXPECT_EQ(w->state.PeerInfo, "Me 3.5");
    EXPECT_EQ(w->state.PeerAddress, "127.0.0.1");
    // Lists are not kept: a note at the end says what was learnt.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.shown.size() == 2; }, 5000));
    // Entry 0 is the refused address from above, which is why the wait was for two boxes and the
    // note is entry 1.
    EXPECT_EQ(dialogs.shown[1].kind, test::ScriptedDialogs::Kind::Message);
    EXPECT_EQ(dialogs.shown[1].text,
              "Connected to the peer Me (joined 1/2/1900) at 127.0.0.1. It offers no lists.");
    // The status bar names the port as well, while the box gives the address alone.
    EXPECT_EQ(w->form->statusBar()->currentMessage(),
              QString("Exchange with the peer 127.0.0.1:%1 done: it offers no lists, nothing "
                      "received.")
                  .arg(port));
}

// A window of another user that asks a sharing window for its lists, keeping what it receives.
struct AskingWindow {
    // Does not call load(), so the stored settings of the sharing windows are not applied and the
    // data folder is set by hand. Triggering toggles the action, so keeping is turned on only
    // because it starts off.
    AskingWindow(const QString& localFolder, const Locale& locale, SettingsStore& settings,
                 bool keep = true)
        : form(state, dialogs, locale, settings), peers(form.findChild<PeerMenu*>()) {
        state.LocalFolder = localFolder;
        if (keep) peers->keepAction()->trigger();
    }
    // Returns as soon as the exchange is started. The caller has to run the event loop to see how
    // it ends.
    void askFor(quint16 port) {
        peers->askForPeer = [port] {
            return std::optional<QString>(QString("127.0.0.1:%1").arg(port));
        };
        peers->connectAction()->trigger();
    }
    // Its own recorder, so the boxes of the asking side do not mix with those of the sharing
    // window. The order of these members matters: the form is built from the dialogs and the
    // state, and peers is looked up in the form.
    test::ScriptedDialogs dialogs;
    AppState state;
    SearchForm form;
    PeerMenu* peers;
};

TEST_F(PeerMenuTest, KeptListsAreOfferedAsOfflineListsOnlyUnderAUsableDataFolder) {
    auto serving = open();
    ASSERT_TRUE(test::writeBytes(serving->state.LocalFolder + "CDs.txt", "the CDs listing"));
    // Packed by hand so that the archive is there before sharing starts; an empty string is the
    // result for success.
    ASSERT_EQ(packListing(serving->state.LocalFolder + "CDs.txt",
                          listArchivePath(serving->state.LocalFolder, "CDs")),
              "");
    // "Tapes" has neither a listing nor an archive, and the messages below must therefore offer
    // CDs alone.
    serving->state.LocalLocations.rows = {{"CDs", "/media/cds"}, {"Tapes", "/media/tapes"}};
    serving->peers->shareAction()->trigger();
    const quint16 port = serving->peers->servingPeer().port();

    const QString usable = dir.filePath("asking") + u'/';
    ASSERT_TRUE(QDir().mkpath(usable));
    AskingWindow asking(usable, locale, settings);
    // Prepared in advance, because the question comes up while the event loop runs in the wait
    // below.
    asking.dialogs.answer(Dialogs::Answer::Yes);
    asking.askFor(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking.state.OfflineLists.count() == 1; }, 5000))
        << asking.dialogs.texts().join("|").toStdString();
    const QString kept = PeerMenu::receivedFolder(usable) + "CDs.txt";
    // The new entry takes the name of the list without its suffix and points to the unpacked text
    // file, not to the archive that was sent. The two blanks after "peer" in the message below
    // come from the sharing window's empty nickname.
    EXPECT_EQ(asking.state.OfflineLists.rows[0], (Location{"CDs", kept}));
    EXPECT_EQ(test::readBytes(kept), "the CDs listing");
    // One box at the end says how it went and asks about the new list.
    EXPECT_EQ(
        asking.dialogs.texts(),
        QStringList{"Connected to the peer  (joined 1/2/1900) at 127.0.0.1. It offers "
                    "these lists: CDs.\r\n\r\nReceived and kept: " +
                    kept + ".\r\n\r\nAdd the received list " + kept + " to the offline lists?"});
    EXPECT_EQ(asking.form.statusBar()->currentMessage(),
              QString("Received from the peer 127.0.0.1:%1: CDs.txt.").arg(port));

    // A data folder that does not exist is not made by keeping a list.
    const QString missing = dir.filePath("missing") + u'/';
    AskingWindow refused(missing, locale, settings);
    // The exchange itself succeeds here and still reports the offered list; just the keeping
    // fails, and it names the archive as it was received.
    refused.askFor(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !refused.dialogs.shown.isEmpty(); }, 5000));
    EXPECT_EQ(refused.dialogs.texts(),
              QStringList{"Connected to the peer  (joined 1/2/1900) at 127.0.0.1. It offers "
                          "these lists: CDs.\r\n\r\nThe list CDs.zip received from the peer was "
                          "not kept: the data folder " +
                          missing + " is not a folder Brindle can write to."});
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(refused.state.OfflineLists.count(), 0);

    // Without keeping, the end of the dialogue names what the peer offers (the lists whose
    // archive it has); nothing is written.
    AskingWindow looking(missing, locale, settings, false);
    // The same missing folder draws no complaint this time, since nothing is to be written there.
    looking.askFor(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !looking.dialogs.shown.isEmpty(); }, 5000));
    QTest::qWait(200);  // no second box follows
    EXPECT_EQ(looking.state.PeerInfo, serving->state.NickName + " 3.5");
    EXPECT_EQ(looking.dialogs.messages(),
              QStringList{"Connected to the peer  (joined 1/2/1900) at 127.0.0.1. It offers these "
                          "lists: CDs.\r\n\r\nTurn on File > Keep Received Lists to keep them."});
    EXPECT_EQ(looking.form.statusBar()->currentMessage(),
              QString("Exchange with the peer 127.0.0.1:%1 done: it offers 1 list, nothing "
                      "received.")
                  .arg(port));
}

TEST_F(PeerMenuTest, SharingPacksTheArchivesAndEachExchangeSaysOnceHowItWent) {
    auto serving = open();
    const QString folder = serving->state.LocalFolder;
    ASSERT_TRUE(test::writeBytes(folder + "CDs.txt", "the CDs listing"));
    // The name of the location is what ties it to the listing: "CDs" belongs to CDs.txt, and its
    // archive is CDs.zip.
    serving->state.LocalLocations.rows = {{"CDs", "/media/cds"}};
    // A listing without an archive is not offered yet.
    EXPECT_TRUE(serving->peers->servingPeer().offeredLists().isEmpty());
    // Turning sharing on packs the listing that has no archive yet, off the window's thread.
    serving->peers->shareAction()->trigger();
    // The archive is made on another thread, so the offer is compared once the packer is idle.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !serving->peers->packer().busy(); }, 5000));
    EXPECT_EQ(serving->peers->servingPeer().offeredLists(), QStringList{"CDs"});
    const quint16 port = serving->peers->servingPeer().port();

    const QString usable = dir.filePath("asking") + u'/';
    ASSERT_TRUE(QDir().mkpath(usable));
    AskingWindow asking(usable, locale, settings);
    // Short, so that the silent host below is given up quickly; 300 milliseconds is the 0.3
    // seconds of the warning.
    asking.peers->silenceTimeout = std::chrono::milliseconds(300);
    // An exchange that a new one replaces says nothing.
    asking.askFor(1);
    asking.dialogs.answer(Dialogs::Answer::No);
    // Replaces the exchange with port 1 before the event loop has run in between. The first box
    // has to be about this one, which shows that the replaced one stayed quiet.
    asking.askFor(port);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asking.dialogs.shown.isEmpty(); }, 5000));
    // The file is kept although the answer is No: the question concerns the offline lists, not the
    // file on disk.
    EXPECT_TRUE(
        asking.dialogs.shown[0].text.contains("Received and kept: " + usable + "Received/CDs.txt."))
        << asking.dialogs.shown[0].text.toStdString();
    EXPECT_EQ(asking.state.OfflineLists.count(), 0);  // the answer was No

    // A host that accepts and never answers: the exchange ends and says so, once.
    QTcpServer silent;
    // The system completes connections to a listening socket by itself, so the asker gets
    // connected although nothing here ever takes the connection or writes to it.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    asking.askFor(silent.serverPort());
    ASSERT_TRUE(QTest::qWaitFor([&] { return asking.dialogs.shown.size() == 2; }, 5000));
    // Longer than the 300 millisecond timeout, so a second report from a timer still running would
    // show up in the count.
    QTest::qWait(500);
    ASSERT_EQ(asking.dialogs.shown.size(), 2);
    EXPECT_EQ(asking.dialogs.warnings(),
              QStringList{QString("The peer 127.0.0.1:%1 did not answer for 0.3 seconds; the "
                                  "exchange was ended.")
                              .arg(silent.serverPort())});
}

TEST_F(PeerMenuTest, AnArchiveThatCannotBeSentIsToldByTheSharingWindow) {
    auto serving = open();
    serving->state.LocalLocations.rows = {{"CDs", "/media/cds"}};
    // Found as the archive, but it cannot be read.
    ASSERT_TRUE(QFile::link("/proc/self/mem", serving->state.LocalFolder + "CDs.zip"));
    // On Linux /proc/self/mem can be opened, but a read at its start fails because nothing is
    // mapped there. The link passes for an existing archive, and there is no listing to pack a new
    // one from.
    serving->peers->shareAction()->trigger();
    QTcpSocket asker;
    // A bare socket plays the asking peer, so a single command can be sent without the rest of an
    // exchange.
    asker.connectToHost(QHostAddress::LocalHost, serving->peers->servingPeer().port());
    ASSERT_TRUE(asker.waitForConnected(5000));
    asker.write("GetList: CDs");
    // The sharing window reads the request while this wait runs the event loop, and its warning
    // lands in the fixture's dialogs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialogs.shown.isEmpty(); }, 5000));
    ASSERT_EQ(dialogs.warnings().size(), 1);
    EXPECT_TRUE(dialogs.warnings()[0].startsWith(
        "A peer asking for the shared lists was not served: Cannot read the list archive " +
        serving->state.LocalFolder + "CDs.zip"))
        << dialogs.warnings()[0].toStdString();
    // The connection must be closed after the failure, or the asking side would be left waiting
    // for an archive that does not come.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return asker.state() != QAbstractSocket::ConnectedState; }, 5000));
}

}  // namespace
}  // namespace brindle
