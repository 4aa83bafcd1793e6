#include "ui/search_form.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/app_state.h"
#include "core/startup.h"
#include "indexing/location_list_file.h"
#include "listing/listing_format.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/event_loop.h"
#include "support/qt_print.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "ui/about_dialog.h"
#include "ui/help_window.h"
#include "ui/modal_watch.h"
#include "ui/qt_dialogs.h"
#include "ui/search_form_layout.h"

namespace brindle {
namespace {

// Listing text with one folder: `matching` lines named "jazz live N.mp3", then `other` lines
// named "talk N.txt".
std::string listingText(int matching, int other = 0, std::string_view volume = "CD1") {
    const Locale us = Locale::usEnglish();
    const CodePage& page = CodePage::defaultPage();
    const DateTime date = DateTime::fromParts(2004, 3, 14, 21, 26, 53);
    std::string out;
    listing::appendFolderHeader(out, volume, "/music/");
    for (int i = 0; i < matching; ++i)
        listing::appendFileLine(out, "jazz live " + std::to_string(i) + ".mp3", 1048576, date, us,
                                page);
    for (int i = 0; i < other; ++i)
        listing::appendFileLine(out, "talk " + std::to_string(i) + ".txt", 1234, date, us, page);
    return out;
}

// Waits on the calling thread, without taking events, until done() holds; false when it did not
// within ten seconds. The poll hooks hold the run's thread with it.
bool holdUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

class SearchFormTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString dataFolder() const { return dir.filePath(QStringLiteral("data")) + u'/'; }

    StartupEnvironment env(const QString& commandLine = {}) {
        return {commandLine,
                dir.path(),
                dataFolder(),
                settings,
                DateTime::fromParts(2024, 1, 2, 3, 4, 5),
                locale};
    }

    // A window after start-up with the given command line.
    SearchForm& open(const QString& commandLine = {}) {
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
        form->load(env(commandLine));
        return *form;
    }

    QString writeListing(const QString& name, const std::string& text) {
        const QString path = dir.filePath(name);
        EXPECT_TRUE(test::writeBytes(path, QByteArray::fromStdString(text)));
        return path;
    }

    template <class T>
    T* child(const char* name) const {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* label) const { return child<QLabel>(label)->text(); }

    // Types the query and presses Enter in the search box; waits for the run to end.
    void search(const QString& query, bool wait = true) {
        auto* box = child<QLineEdit>("SearchStr");
        box->setText(query);
        QTest::keyClick(box, Qt::Key_Return);
        if (wait) finishSearch();
    }
    void finishSearch() {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !form->searchWorker().running(); }, 10000));
    }

    // At the run's first poll the window is closed (queued, as a user's close arrives), and the
    // run is held there until the close asks it to stop; polls counts the run's polls.
    void closeAtTheFirstPoll(int& polls) {
        form->searchWorker().setPollHook([this, &polls] {
            if (++polls != 1) return;
            QMetaObject::invokeMethod(
                form.get(), [this] { form->close(); }, Qt::QueuedConnection);
            EXPECT_TRUE(holdUntil([this] { return state.SearchStop.load(); }))
                << "the close did not ask the run to stop";
        });
    }

    int px(double twips) const { return twipsToPixels(twips, form->logicalDpiX()); }
    int pyx(double twips) const { return twipsToPixels(twips, form->logicalDpiY()); }

    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("config"))};
    AppState state;
    test::ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
    std::unique_ptr<SearchForm> form;  // last: it refers to everything above
};

// ---- controls, menus, focus ----------------------------------------------------------------

// How much of a control's width its caption may take: a button's text sits inside its bevel.
int captionRoom(const QWidget* w) {
    if (const auto* button = qobject_cast<const QPushButton*>(w)) {
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        return button->style()
            ->subElementRect(QStyle::SE_PushButtonContents, &option, button)
            .width();
    }
    if (const auto* box = qobject_cast<const QLineEdit*>(w)) {
        return box->contentsRect().width() - box->textMargins().left() - box->textMargins().right();
    }
    return w->contentsRect().width();
}

QString captionOf(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w)) return l->text();
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    return {};
}

// What is wrong with controls: each caption that does not fit its control, and each pair of
// controls on each other.
QStringList cutOrCovered(const QList<QWidget*>& controls) {
    QStringList faults;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget* w = controls[i];
        if (w->fontMetrics().horizontalAdvance(captionOf(w)) > captionRoom(w))
            faults.append(w->objectName() + " cut");
        for (qsizetype j = i + 1; j < controls.size(); ++j)
            if (w->geometry().intersects(controls[j]->geometry()))
                faults.append(w->objectName() + " and " + controls[j]->objectName());
    }
    return faults;
}

// Every control of the window stands whole on its own, at the window's least size, its first
// size and a larger one: none over another, each caption (and the longest counts) shown whole.
// From the first size on they are inside the window and the hit list takes the room below
// them; at the least size those that no longer fit run past the window's edges.
TEST_F(SearchFormTest, ControlsStandApartAndShowTheirCaptionsWhole) {
    open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->showSearched(10000000);
    form->showFound(12345678);
    form->findChild<QLineEdit*>(QStringLiteral("DesMatch"))->setText(QStringLiteral("100"));
    const QSize first = form->size();
    const QSize tooSmall(1, 1);  // given back the least size
    for (const QSize size : {tooSmall, first, first + QSize(300, 200)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        form->resize(size);
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
        const QWidget* client = form->centralWidget();
        QList<QWidget*> controls;
        for (QWidget* w : client->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && w != form->hitList()) controls.append(w);
        ASSERT_GE(controls.size(), 9);
        EXPECT_EQ(cutOrCovered(controls), QStringList());
        if (size == tooSmall) {
            EXPECT_EQ(form->frameGeometry().size(), QSize(px(search_form_design::kMinWidth),
                                                          pyx(search_form_design::kMinHeight)));
            continue;
        }
        for (const QWidget* w : controls) {
            const std::string name = w->objectName().toStdString();
            EXPECT_TRUE(client->rect().contains(w->geometry())) << name;
            EXPECT_LT(w->geometry().bottom(), form->hitList()->y()) << name;
        }
        EXPECT_EQ(form->hitList()->geometry().bottom(), client->height() - 1);
        EXPECT_EQ(form->hitList()->width(), client->width());
    }
}

TEST_F(SearchFormTest, TheHitListShowsWholeRowsThatOneClickSelects) {
    open();
    EXPECT_EQ(text("lblVer"), versionText());
    EXPECT_FALSE(child<QWidget>("WebUpdate")->isEnabled());  // until start-up names a server

    auto* list = child<QTableView>("HitList");
    EXPECT_EQ(list->model(), &form->hitModel());
    EXPECT_FALSE(list->verticalHeader()->isVisible());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Match, Size and Date are wide enough for their usual texts in this font.
    const QHeaderView* header = list->horizontalHeader();
    const QFontMetrics metrics = list->fontMetrics();
    const struct {
        int column;
        QString sample;
    } kept[] = {
        {HitModel::Match, "100%"}, {HitModel::Size, "999.99mb"}, {HitModel::Date, "Sep, 28 00"}};
    for (const auto& k : kept)
        EXPECT_GT(header->sectionSize(k.column), metrics.horizontalAdvance(k.sample)) << k.column;
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

TEST_F(SearchFormTest, TheCounterRowShowsEveryFigureWholeInOneFont) {
    open();
    form->showSearched(10000000);
    form->showFound(12345678);
    QWidget* const row[] = {form->findChildren<QLabel*>(QStringLiteral("Label1"))[0],
                            child<QWidget>("lblSearched"),
                            form->findChildren<QLabel*>(QStringLiteral("Label1"))[1],
                            child<QWidget>("lblFound"),
                            form->findChildren<QLabel*>(QStringLiteral("Label1"))[2],
                            child<QWidget>("DesMatch"),
                            child<QWidget>("WebUpdate"),
                            child<QWidget>("lblVer")};
    EXPECT_EQ(text("lblSearched"), "10000000");
    for (int i = 0; i < int(std::size(row)); ++i) {
        SCOPED_TRACE(row[i]->objectName().toStdString());
        EXPECT_EQ(row[i]->font(), form->font());
        if (auto* label = qobject_cast<QLabel*>(row[i])) {
            EXPECT_LE(label->fontMetrics().horizontalAdvance(label->text()), label->width());
        }
        if (i > 0) {
            EXPECT_GE(row[i]->x(), row[i - 1]->geometry().right());
        }
    }
    // A caption pushed right by a long count keeps a blank's room from its digits.
    for (const int counter : {1, 3}) {
        const auto* label = static_cast<QLabel*>(row[counter]);
        const int digitsEnd = label->x() + label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_GE(row[counter + 1]->x() - digitsEnd, label->fontMetrics().horizontalAdvance(u' '))
            << label->objectName().toStdString();
    }
}

TEST_F(SearchFormTest, WithoutACatalogueTheEmptyListSaysWhereToStart) {
    open();
    form->show();
    auto* hint = child<QLabel>("StartHint");
    EXPECT_TRUE(hint->isVisible());
    EXPECT_TRUE(hint->text().contains("Ctrl+A"));
    EXPECT_TRUE(hint->text().contains("Options (Ctrl+O)"));

    state.TextFile = writeListing("main.txt", listingText(2));
    search("jazz");  // after a search with a catalogue named, the hint is gone
    EXPECT_FALSE(hint->isVisible());
    form->clearHits();
    EXPECT_FALSE(hint->isVisible());
}

TEST_F(SearchFormTest, FocusMovesThroughTheBoxesButtonsAndList) {
    open();
    const QStringList order = {"SearchStr", "Find", "HitList", "DesMatch", "WebUpdate"};
    QStringList seen;
    QWidget* w = child<QWidget>("SearchStr");
    for (int guard = 0; guard < 200 && seen.size() < order.size(); ++guard) {
        if (order.contains(w->objectName()) && !seen.contains(w->objectName()))
            seen.append(w->objectName());
        w = w->nextInFocusChain();
    }
    EXPECT_EQ(seen, order);
}

struct MenuItem {
    const char* menu;
    const char* name;
    const char* caption;
    QKeySequence shortcut;
    bool enabled;
};

class SearchFormMenus : public SearchFormTest, public ::testing::WithParamInterface<MenuItem> {};

TEST_P(SearchFormMenus, ItemHasItsCaptionShortcutAndState) {
    open();
    const MenuItem& item = GetParam();
    auto* menu = child<QMenu>(item.menu);
    ASSERT_NE(menu, nullptr);
    QAction* action = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == QLatin1String(item.name)) action = a;
    ASSERT_NE(action, nullptr) << item.name;
    EXPECT_EQ(action->text(), QString::fromLatin1(item.caption));
    EXPECT_EQ(action->shortcut(), item.shortcut);
    EXPECT_EQ(action->isEnabled(), item.enabled);
}

INSTANTIATE_TEST_SUITE_P(
    Items, SearchFormMenus,
    ::testing::Values(
        MenuItem{"FileMenu", "AddLocal", "&Add/Edit Local Folder To Search List",
                 QKeySequence(Qt::CTRL | Qt::Key_A), true},
        MenuItem{"FileMenu", "EditOffline", "Add/Edit Offline &List files", {}, true},
        MenuItem{"FileMenu", "ReScan", "&Rescan Local Search Folders",
                 QKeySequence(Qt::CTRL | Qt::Key_R), true},
        MenuItem{"FileMenu", "OptionsMenu", "&Options", QKeySequence(Qt::CTRL | Qt::Key_O), true},
        MenuItem{"FileMenu", "SharePeers", "&Share Lists With Peers", {}, true},
        MenuItem{"FileMenu", "ConnectPeer", "&Connect To Peer...", {}, true},
        MenuItem{"FileMenu", "KeepReceived", "&Keep Received Lists", {}, true},
        MenuItem{"FileMenu", "MenuQuit", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q), true},
        MenuItem{"HlpMnu", "HlpGen", "Program &Usage", QKeySequence(Qt::Key_F1), true},
        MenuItem{"HlpMnu", "RelInfo", "&Release Information", {}, true},
        MenuItem{"HlpMnu", "AboutMenu", "&About", {}, true},
        MenuItem{"ItemMenu", "CtLaunch", "O&pen", {}, true},
        MenuItem{"ItemMenu", "CTOpFolder", "Open Containing &Folder", {}, true},
        MenuItem{"ItemMenu", "ShowPreview", "Preview &Image", {}, true},
        MenuItem{"ItemMenu", "CTQueue", "&Enqueue (no media player found)", {}, false}),
    [](const auto& info) { return std::string(info.param.name); });

class SearchFormCtrlA : public SearchFormTest, public ::testing::WithParamInterface<const char*> {};

// Ctrl+A adds a local folder from every control, the text boxes included, whose select-all
// would otherwise take the key.
TEST_P(SearchFormCtrlA, OpensTheLocationEditorFromTheFocusedControl) {
    open();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    auto* control = child<QWidget>(GetParam());
    control->setFocus();
    auto* box = qobject_cast<QLineEdit*>(control);
    if (box) box->setText(QStringLiteral("jazz"));
    const test::ModalWatch watch([](QWidget*) {});  // closes the editor once it is up
    QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(watch.what(), "brindle::LocationEditor") << "Ctrl+A opened no location editor";
    if (box) {
        EXPECT_EQ(box->text(), "jazz");
        EXPECT_FALSE(box->hasSelectedText());
    }
}

INSTANTIATE_TEST_SUITE_P(Controls, SearchFormCtrlA,
                         ::testing::Values("SearchStr", "DesMatch", "HitList", "Find"));

// Every item of a menu can be reached by a letter of its own.
TEST_F(SearchFormTest, EachMenuItemHasAnAccessKeyOfItsOwnInItsMenu) {
    open();
    for (const char* name : {"FileMenu", "HlpMnu", "ItemMenu"}) {
        QSet<QChar> keys;
        for (const QAction* a : child<QMenu>(name)->actions()) {
            if (a->isSeparator()) continue;
            const QString text = QString(a->text()).replace(QStringLiteral("&&"), QString());
            const qsizetype at = text.indexOf(u'&');
            ASSERT_TRUE(at >= 0 && at + 1 < text.size()) << name << ": " << a->text().toStdString();
            const QChar key = text[at + 1].toLower();
            EXPECT_FALSE(keys.contains(key)) << name << ": " << a->text().toStdString();
            keys.insert(key);
        }
    }
}

TEST_F(SearchFormTest, MenuBarShowsFileAndHelpButNotThePopup) {
    open();
    QStringList bar;
    for (QAction* a : form->menuBar()->actions()) bar.append(a->text());
    EXPECT_EQ(bar, QStringList({"&File", "&Help"}));
    EXPECT_EQ(child<QMenu>("ItemMenu")->title(), "PopUP");
}

TEST_F(SearchFormTest, ShortcutsOpenHelpAndQuit) {
    open();
    form->show();
    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));

    QTest::keyClick(form.get(), Qt::Key_F1);
    HelpWindow* help = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* b = qobject_cast<HelpWindow*>(w); b && b->isVisible()) help = b;
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->StartingAddress.endsWith("genhelp.htm"));

    QApplication::setActiveWindow(form.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(state.Unloading);
    // Closing the main window closes the help window with it.
    for (QWidget* w : QApplication::topLevelWidgets())
        EXPECT_FALSE(qobject_cast<HelpWindow*>(w) && w->isVisible());
}

// A close while the modal About window is open closes it too, which ends its loop.
TEST_F(SearchFormTest, CloseEndsAnOpenAboutWindow) {
    open();
    form->show();
    bool aboutWasOpen = false, forced = false;
    QTimer::singleShot(0, form.get(), [&] {
        aboutWasOpen = !form->findChildren<AboutDialog*>().isEmpty();
        form->close();
    });
    QTimer::singleShot(5000, form.get(), [&] {
        forced = true;
        for (AboutDialog* about : form->findChildren<AboutDialog*>()) about->reject();
    });
    child<QAction>("AboutMenu")->trigger();
    EXPECT_TRUE(aboutWasOpen);
    EXPECT_FALSE(forced);
    EXPECT_TRUE(state.Unloading);
}

// SndQTime finishes a quit only once no refresh runs, then stops.
TEST_F(SearchFormTest, QuitStepWaitsForARunningRefresh) {
    open();
    auto* timer = child<QTimer>("SndQTime");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 100);
    state.RefreshBusy = true;
    form->close();
    EXPECT_TRUE(state.QuitDuringRefresh);
    QTest::qWait(250);
    EXPECT_TRUE(timer->isActive());
    state.RefreshBusy = false;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !timer->isActive(); }, 2000));
}

// ---- search --------------------------------------------------------------------------------

class SearchFormEnter : public SearchFormTest, public ::testing::WithParamInterface<const char*> {};

// Find is the default button: Enter in either box runs the search.
TEST_P(SearchFormEnter, EnterInABoxSearchesAndShowsTheCounters) {
    open();
    state.TextFile = writeListing("main.txt", listingText(3, 2));
    child<QLineEdit>("SearchStr")->setText("Jazz LIVE");
    auto* desMatch = child<QLineEdit>("DesMatch");
    desMatch->setText("150");
    QTest::keyClick(child<QLineEdit>(GetParam()), Qt::Key_Return);
    finishSearch();

    EXPECT_EQ(desMatch->text(), "100");
    EXPECT_EQ(text("lblFound"), "0");  // nothing scores above 100
    EXPECT_EQ(text("lblSearched"), "5");

    desMatch->setText("70");
    QTest::keyClick(child<QLineEdit>(GetParam()), Qt::Key_Return);
    finishSearch();
    EXPECT_EQ(text("lblFound"), "3");
    EXPECT_EQ(text("lblSearched"), "5");
    EXPECT_EQ(child<QPushButton>("Find")->text(), "Find");
    const QAbstractItemModel* model = child<QTableView>("HitList")->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(model->index(0, HitModel::Name).data().toString(), "jazz live 0.mp3");
    EXPECT_EQ(model->index(0, HitModel::Size).data().toString(), "1.00mb");
    EXPECT_TRUE(dialogs.shown.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Boxes, SearchFormEnter, ::testing::Values("SearchStr", "DesMatch"));

TEST_F(SearchFormTest, HitsAreColouredBySourceAndHeadersSort) {
    open();
    state.LocalLocations.rows.append({QStringLiteral("Local"), dir.path()});
    writeListing("data/Local.txt", listingText(1, 0, "Local"));
    state.TextFile = writeListing("main.txt", listingText(2, 0, "Main"));
    state.OfflineLists.rows.append(
        {QStringLiteral("Offline"), writeListing("off.txt", listingText(1, 0, "Off"))});
    state.OfflineLists.rows.append({QStringLiteral("Gone"), dir.filePath("gone.txt")});
    search("jazz live");

    EXPECT_EQ(dialogs.warnings(),
              QStringList{"Listing file not found: " + dir.filePath("gone.txt")});
    QAbstractItemModel* model = child<QTableView>("HitList")->model();
    ASSERT_EQ(model->rowCount(), 4);
    const QColor expected[] = {QColor(0, 0, 255), QColor(255, 0, 0), QColor(255, 0, 0),
                               QColor(255, 127, 0)};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(model->index(row, HitModel::Match).data(Qt::ForegroundRole).value<QColor>(),
                  expected[row])
            << row;
        EXPECT_FALSE(model->index(row, HitModel::Name).data(Qt::ForegroundRole).isValid());
    }

    // A click on the Volume header sorts by volume; the next run lists hits as found again.
    QHeaderView* header = child<QTableView>("HitList")->horizontalHeader();
    const QPoint volume(header->sectionViewportPosition(HitModel::Volume) + 5, 5);
    // The busy pointer shows while the rows are sorted, and only then.
    std::optional<Qt::CursorShape> duringSort;
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, model, [&] {
        if (const QCursor* cursor = QGuiApplication::overrideCursor()) duringSort = cursor->shape();
    });
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, volume);
    EXPECT_EQ(duringSort, Qt::BusyCursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_EQ(header->sortIndicatorSection(), int(HitModel::Volume));
    QStringList volumes;
    for (int row = 0; row < 4; ++row)
        volumes.append(model->index(row, HitModel::Volume).data().toString());
    EXPECT_EQ(volumes, QStringList({"Local", "Main", "Main", "Off"}));
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, volume);
    EXPECT_EQ(model->index(0, HitModel::Volume).data().toString(), "Off");

    search("jazz live");
    EXPECT_EQ(header->sortIndicatorSection(), -1);
    EXPECT_EQ(model->index(0, HitModel::Volume).data().toString(), "Local");
}

// Stop pressed while the run's thread is at its first poll of a file of 5000 lines: on one
// thread that poll comes after 2000 file lines, in chunks at the end of the first chunk. The
// rest of the file is skipped, the next source is still searched, and the counters shown are
// those of the hits listed; a second run then finds everything.
TEST_F(SearchFormTest, StopDuringASearchSkipsTheRestOfTheFile) {
    open();
    state.TextFile = writeListing("main.txt", listingText(5000));
    state.OfflineLists.rows.append(
        {QStringLiteral("Off"), writeListing("off.txt", listingText(10))});
    for (const ScanTuning& tuning : {ScanTuning{1}, ScanTuning{4, 8192}}) {
        form->setSearchTuning(tuning);
        QString captionAtStop;
        int polls = 0;
        form->searchWorker().setPollHook([&] {
            if (++polls != 1) return;
            // The user's click, on the window's thread, while the run waits here.
            QMetaObject::invokeMethod(
                form.get(),
                [&] {
                    captionAtStop = form->findButton()->text();
                    form->findButton()->click();
                },
                Qt::BlockingQueuedConnection);
        });
        search("jazz live");

        EXPECT_EQ(captionAtStop, "Stop");
        const int rows = form->hitModel().rowCount();
        if (tuning.threads == 1) {
            EXPECT_EQ(rows, 2010);
        }
        EXPECT_GT(rows, 10);
        EXPECT_LT(rows, 5010);
        EXPECT_EQ(text("lblFound"), QString::number(rows));
        EXPECT_EQ(text("lblSearched"), QString::number(rows));
        EXPECT_EQ(state.ItemsFound, rows);
        EXPECT_EQ(form->hitModel().text(rows - 1, HitModel::Volume), "CD1");  // the offline list
        EXPECT_EQ(form->findButton()->text(), "Find");
        EXPECT_FALSE(state.SearchStop);

        form->searchWorker().setPollHook(nullptr);
        search("jazz live");
        EXPECT_EQ(form->hitModel().rowCount(), 5010);
        EXPECT_EQ(text("lblFound"), "5010");
        EXPECT_EQ(text("lblSearched"), "5010");
    }
}

// Stop pressed once the run's thread has read its last line, while its rows are still to be
// shown: nothing polls the flag any more, so it must not stay pending for what comes next (the
// next search would stop after its first 2000 lines). The run shows all it found.
TEST_F(SearchFormTest, StopAfterTheScanHasEndedLeavesNoRequestForTheNextRun) {
    open();
    state.TextFile = writeListing("main.txt", listingText(5000));
    form->setSearchTuning(ScanTuning{1});
    search("jazz live", false);
    // No event is taken in meanwhile: the button still reads Stop, the rows wait in the queue.
    ASSERT_TRUE(holdUntil([&] { return form->searchWorker().scanOver(); }))
        << "the run's thread never read its last line";
    ASSERT_EQ(form->findButton()->text(), "Stop");
    form->findButton()->click();
    EXPECT_FALSE(state.SearchStop);
    finishSearch();
    EXPECT_EQ(form->hitModel().rowCount(), 5000);

    search("jazz live");
    EXPECT_EQ(text("lblSearched"), "5000");
    EXPECT_EQ(form->hitModel().rowCount(), 5000);
    EXPECT_FALSE(state.SearchStop);
}

// While the run's thread is held, the window goes on taking events: a timer fires while the
// button reads Stop.
TEST_F(SearchFormTest, EventsAreProcessedWhileASearchRuns) {
    open();
    state.TextFile = writeListing("main.txt", listingText(5000));
    form->setSearchTuning(ScanTuning{1});
    std::promise<void> timerFired;
    std::future<void> fired = timerFired.get_future();
    form->searchWorker().setPollHook([&] {
        if (fired.valid()) {
            EXPECT_EQ(fired.wait_for(std::chrono::seconds(10)), std::future_status::ready)
                << "the timer did not fire while the run was held";
        }
    });
    QString caption;
    QTimer::singleShot(0, form.get(), [&] {
        caption = form->findButton()->text();
        timerFired.set_value();
    });
    search("jazz live");
    EXPECT_EQ(caption, "Stop");
    EXPECT_EQ(text("lblSearched"), "5000");
}

TEST_F(SearchFormTest, TheScrollBarReachesTheLastHitAsSoonAsTheSearchEnds) {
    open().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    state.TextFile = writeListing("main.txt", listingText(5000));
    search("jazz live");
    QTableView* list = form->hitList();
    ASSERT_EQ(list->model()->rowCount(), 5000);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const QModelIndex last = list->model()->index(4999, HitModel::Name);
    EXPECT_TRUE(list->viewport()->rect().intersects(list->visualRect(last)));
}

TEST(QtEventYieldTest, SkipsATurnThatFollowsTooSoon) {
    QtEventYield slow(std::chrono::hours(1));
    int fired = 0;
    QTimer::singleShot(0, [&] { ++fired; });
    slow.yieldToUi();
    EXPECT_EQ(fired, 1);
    QTimer::singleShot(0, [&] { ++fired; });
    slow.yieldToUi();  // within the hour: skipped, the event stays queued
    EXPECT_EQ(fired, 1);
    QtEventYield eager(std::chrono::nanoseconds(0));
    eager.yieldToUi();
    EXPECT_EQ(fired, 2);
}

// ---- start-up and shutdown -----------------------------------------------------------------

TEST_F(SearchFormTest, StartupFromACommandLineUsesItsSettingsAndPlacement) {
    const QString listing = writeListing("My CDs.txt", listingText(1));
    for (auto [key, value] :
         {std::pair{"Top", "1500"}, {"Left", "3000"}, {"Width", "9000"}, {"Height", "6000"}})
        ASSERT_TRUE(settings.save(listing, QLatin1String(key), QLatin1String(value)));
    open(listing);

    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(state.AppName, listing);
    EXPECT_EQ(state.TextFile, listing);
    EXPECT_EQ(state.LocationsFileName, "My CDs_Locations.txt");
    const QRectF placed = form->placementTwips();
    const double onePixel = twipsPerPixel(form->logicalDpiX());
    EXPECT_NEAR(placed.x(), 3000, onePixel);
    EXPECT_NEAR(placed.y(), 1500, onePixel);
    EXPECT_NEAR(placed.width(), 9000, onePixel);
    EXPECT_NEAR(placed.height(), 6000, onePixel);

    // A second load does nothing.
    state.TextFile.clear();
    form->load(env(listing));
    EXPECT_TRUE(state.TextFile.isEmpty());
}

TEST_F(SearchFormTest, AFirstRunKeepsTheDesignSizeInsideTheFrame) {
    open();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->centralWidget()->width(),
              twipsToPixels(SearchForm::kDefaultClientWidth, form->logicalDpiX()));
}

TEST_F(SearchFormTest, RestartsKeepTheSavedOuterSizeOnceTheWindowHasAFrame) {
    for (auto [key, value] :
         {std::pair{"Top", "1500"}, {"Left", "3000"}, {"Width", "9000"}, {"Height", "6000"}})
        ASSERT_TRUE(settings.save("Brindle", QLatin1String(key), QLatin1String(value)));
    for (int run = 0; run < 2; ++run) {
        state.Unloading = false;
        open();
        form->show();
        QCoreApplication::processEvents();
        ASSERT_GT(form->frameGeometry().width(), form->width());  // the platform draws a frame
        form->close();
        EXPECT_EQ(settings.read("Brindle", "Width", {}), "9000") << run;
        EXPECT_EQ(settings.read("Brindle", "Height", {}), "6000") << run;
        EXPECT_EQ(settings.read("Brindle", "Left", {}), "3000") << run;
    }
}

// A location table that ends inside a record stops start-up with the system's error and names
// the table, local or offline.
TEST_F(SearchFormTest, AStartupErrorNamesItsFile) {
    for (const char* table : {"Locations.txt", "OfflineLocations.txt"}) {
        SCOPED_TRACE(table);
        const QString path = dataFolder() + QLatin1StringView(table);
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        ASSERT_TRUE(test::writeBytes(path, "\"Music\""));
        form.reset();
        dialogs.shown.clear();
        std::destroy_at(&state);
        std::construct_at(&state);
        open();
        EXPECT_EQ(dialogs.texts(),
                  QStringList{"Statup error: 62 Input past end of file (file: " + path + ")"});
        ASSERT_TRUE(QFile::remove(path));
    }
}

TEST_F(SearchFormTest, StartupWithAMissingCommandLineFileSaysSo) {
    open(QStringLiteral("\"nowhere.txt\""));
    EXPECT_EQ(dialogs.messages(),
              QStringList{"Could not find file specified on command line. Using default file. "
                          "(file: \"nowhere.txt\")"});
    EXPECT_EQ(state.AppName, "Brindle");
    EXPECT_EQ(state.TextFile, "\"nowhere.txt\"");
}

class SearchFormClose : public SearchFormTest, public ::testing::WithParamInterface<bool> {};

// Closing saves the settings, the placement unless minimised, and the location tables; a second
// close saves nothing.
TEST_P(SearchFormClose, SavesSettingsAndTablesOnce) {
    const bool minimised = GetParam();
    open();
    state.NickName = QStringLiteral("Tester");
    state.LocalLocations.rows.append({QStringLiteral("Music"), QStringLiteral("/srv/music/")});
    if (minimised) form->setWindowState(Qt::WindowMinimized);
    const QRectF placed = form->placementTwips();
    form->close();

    EXPECT_TRUE(state.Unloading);
    EXPECT_TRUE(state.QuitPending);
    EXPECT_EQ(settings.read("Brindle", "NickName", "-"), "Tester");
    EXPECT_EQ(settings.read("Brindle", "LocalFolder", "-"), dataFolder());
    EXPECT_EQ(settings.read("Brindle", "Width", "-"),
              minimised ? QString("-") : QString::number(placed.width()));
    EXPECT_EQ(test::readBytes(dataFolder() + "Locations.txt"),
              "\xEF\xBB\xBF\"Music\",\"/srv/music/\"\r\n");
    EXPECT_TRUE(dialogs.shown.isEmpty());

    state.NickName = QStringLiteral("Later");
    form->close();
    EXPECT_EQ(settings.read("Brindle", "NickName", "-"), "Tester");
}

INSTANTIATE_TEST_SUITE_P(Window, SearchFormClose, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Minimised" : "Normal"; });

// The main window closed while a search runs: the run is stopped and waited for before the
// close handler saves (once), and nothing it found arrives afterwards.
TEST_F(SearchFormTest, CloseDuringASearchStopsItAndSavesOnce) {
    open();
    state.TextFile = writeListing("main.txt", listingText(5000));
    state.OfflineLists.rows.append(
        {QStringLiteral("Off"), writeListing("off.txt", listingText(10))});
    state.NickName = QStringLiteral("First");
    form->setSearchTuning(ScanTuning{1});
    int polls = 0;
    closeAtTheFirstPoll(polls);
    form->show();
    search("jazz live");

    EXPECT_EQ(polls, 1);
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(state.Unloading);
    EXPECT_EQ(form->findButton()->text(), "Find");
    EXPECT_TRUE(dialogs.shown.isEmpty());
    EXPECT_EQ(settings.read("Brindle", "NickName", "-"), "First");
    const int rows = form->hitModel().rowCount();
    EXPECT_EQ(text("lblFound"), QString::number(rows));
    QTest::qWait(50);
    EXPECT_EQ(form->hitModel().rowCount(), rows);
    state.NickName = QStringLiteral("Changed after the close");
    form->close();
    EXPECT_EQ(settings.read("Brindle", "NickName", "-"), "First");
}

// A run given up (as a close does) leaves nothing behind: what it had sent is dropped, and the
// next run shows its own hits and counters only.
TEST_F(SearchFormTest, ARunGivenUpLeavesNothingForTheNext) {
    open();
    state.TextFile = writeListing("main.txt", listingText(5000));
    form->setSearchTuning(ScanTuning{1});
    int polls = 0;
    form->searchWorker().setPollHook([&] {
        if (++polls > 2) return;
        if (polls == 2) {
            QMetaObject::invokeMethod(
                form.get(), [&] { form->searchWorker().abandon(); }, Qt::QueuedConnection);
            EXPECT_TRUE(holdUntil([&] { return state.SearchStop.load(); }))
                << "giving up the run did not ask it to stop";
        }
    });
    search("jazz live");
    EXPECT_EQ(form->findButton()->text(), "Find");
    EXPECT_EQ(text("lblFound"), QString::number(form->hitModel().rowCount()));

    form->searchWorker().setPollHook(nullptr);
    search("jazz live");
    EXPECT_EQ(form->hitModel().rowCount(), 5000);
    EXPECT_EQ(text("lblFound"), "5000");
    EXPECT_EQ(text("lblSearched"), "5000");
    QTest::qWait(20);
    EXPECT_EQ(form->hitModel().rowCount(), 5000);
}

// The same under a running event loop, as in the program: the loop ends after the close.
TEST_F(SearchFormTest, EventLoopEndsAfterACloseDuringASearch) {
    open();
    state.TextFile = writeListing("main.txt", listingText(5000));
    form->setSearchTuning(ScanTuning{1});
    int polls = 0;
    closeAtTheFirstPoll(polls);
    form->show();
    QTimer::singleShot(0, form.get(), [&] { search("jazz live", false); });
    EXPECT_TRUE(test::execWithin(std::chrono::seconds(10))) << "the event loop did not end";
    EXPECT_TRUE(state.Unloading);
    EXPECT_FALSE(form->searchWorker().running());
}

// ---- resize rule ---------------------------------------------------------------------------

TEST_F(SearchFormTest, ResizeStretchesTheControlsAndSharesTheColumns) {
    open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->resize(900, 500);
    QCoreApplication::processEvents();
    ASSERT_EQ(form->size(), QSize(900, 500));

    // The search box, the version, the rule and the list run to the right edge; the list to the
    // bottom.
    const QWidget* client = form->centralWidget();
    const int width = client->width();
    for (const char* name : {"SearchStr", "lblVer", "MenuLine", "HitList"})
        EXPECT_EQ(child<QWidget>(name)->geometry().right(), width - 1) << name;
    EXPECT_EQ(child<QWidget>("MenuLine")->geometry().left(), 0);
    auto* list = child<QTableView>("HitList");
    EXPECT_EQ(list->x(), 0);
    EXPECT_EQ(list->geometry().bottom(), client->height() - 1);

    // The user widens the Date column; the next resize keeps it and gives Volume, Folder and
    // Name the rest in shares of 16:22:62, all of it within the list.
    QHeaderView* header = list->horizontalHeader();
    header->resizeSection(HitModel::Date, 100);
    form->resize(1000, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(header->sectionSize(HitModel::Date), 100);
    const double volume = header->sectionSize(HitModel::Volume);
    EXPECT_NEAR(header->sectionSize(HitModel::Folder) / volume, 22.0 / 16, 0.02);
    EXPECT_NEAR(header->sectionSize(HitModel::Name) / volume, 62.0 / 16, 0.02);
    EXPECT_LE(header->length(), list->viewport()->width());
    // Only the room kept for the frame and the scroll bar is left over (a pixel per column
    // lost to rounding).
    EXPECT_GE(header->length(), list->width() - px(search_form_design::kUnassignedWidth) - 3);

    // Minimising and restoring keeps the layout.
    const QRect before = list->geometry();
    form->showMinimized();
    QCoreApplication::processEvents();
    form->showNormal();
    QCoreApplication::processEvents();
    EXPECT_EQ(list->geometry(), before);
}

// A size of 1000 MB and more widens the Size column; Name gives way, so the columns still fit
// the default window without a horizontal scroll bar.
TEST_F(SearchFormTest, AWiderSizeColumnTakesItsRoomFromTheNameColumn) {
    std::string text;
    listing::appendFolderHeader(text, "CD1", "/music/");
    listing::appendFileLine(text, "jazz live big.mp3", 1572864000, DateTime::fromParts(2004, 3, 14),
                            locale, CodePage::defaultPage());
    open();
    state.TextFile = writeListing("main.txt", text);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    auto* list = child<QTableView>("HitList");
    QHeaderView* header = list->horizontalHeader();
    const int sizeBefore = header->sectionSize(HitModel::Size);
    const int nameBefore = header->sectionSize(HitModel::Name);
    search("jazz live");
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(list->model()->index(0, HitModel::Size).data().toString(), "1500.00mb");
    QCoreApplication::processEvents();
    const int grown = header->sectionSize(HitModel::Size) - sizeBefore;
    ASSERT_GT(grown, 0);
    EXPECT_LT(header->sectionSize(HitModel::Name), nameBefore);
    EXPECT_LE(header->length(), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
}

TEST_F(SearchFormTest, ResizeSnapsBackToTheMinimumSize) {
    open();
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->resize(100, 40);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(form->frameGeometry().height(), pyx(search_form_design::kMinHeight));
    EXPECT_EQ(form->frameGeometry().width(), px(search_form_design::kMinWidth));
}

}  // namespace
}  // namespace brindle
