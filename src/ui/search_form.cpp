#include "ui/search_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTableView>
#include <QTimer>
#include <algorithm>

#include "actions/hit_actions.h"
#include "core/app_state.h"
#include "platform/code_page.h"
#include "platform/dialogs.h"
#include "platform/exception_edge.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "search/hit_row_format.h"
#include "search/parallel_scan.h"
#include "ui/about_dialog.h"
#include "ui/help_menu.h"
#include "ui/help_window.h"
#include "ui/hit_list_delegate.h"
#include "ui/image_preview.h"
#include "ui/local_menu.h"
#include "ui/options_dialog.h"
#include "ui/peer_menu.h"
#include "ui/program_icon.h"
#include "ui/search_form_layout.h"
#include "ui/web_update.h"
#include "ui/window_shortcuts.h"

namespace brindle {

namespace {

// Design positions in twips: left, top, width, height.
struct DesignRect {
    double left, top, width, height;
};
constexpr DesignRect kSearchStr{1080, 120, 6435, 315};
constexpr DesignRect kFind{60, 120, 975, 315};
constexpr DesignRect kLabel1[3] = {
    {60, 540, 1215, 255}, {2280, 540, 975, 255}, {4320, 540, 1335, 255}};
constexpr DesignRect kLblSearched{1320, 540, 795, 255};
constexpr DesignRect kLblFound{3300, 540, 915, 255};
constexpr DesignRect kDesMatch{5700, 480, 495, 285};
constexpr DesignRect kWebUpdate{6240, 480, 1275, 255};
constexpr DesignRect kLblVer{7680, 540, 1815, 195};
constexpr DesignRect kMenuLine{840, 0, 7920, 0};  // a horizontal rule from x 840 to 8760
constexpr DesignRect kHitList{0, 780, 7335, 4635};

constexpr double kColumnWidths[HitModel::ColumnCount] = {630, 2000, 2000, 3000, 800, 1000};

const char* const kLabel1Captions[3] = {"Files Searched:", "Items Found:", "Desired Match %:"};

const char kStartHint[] =
    "There is no catalogue to search yet. Add a local folder with File > Add/Edit Local Folder "
    "To Search List (Ctrl+A), or choose a main listing file in File > Options (Ctrl+O).";

// Room between two controls of the counter row that had to move apart, in twips.
constexpr double kRowGap = 45;

QAction* addItem(QMenu* menu, const char* name, const char* caption,
                 const QKeySequence& shortcut = {}) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    action->setShortcut(shortcut);
    return action;
}

}  // namespace

SearchForm::SearchForm(AppState& state, Dialogs& dialogs, const Locale& locale,
                       SettingsStore& settings, QWidget* parent)
    : QMainWindow(parent),
      state_(state),
      dialogs_(dialogs),
      locale_(locale),
      settings_(settings),
      hitModel_(CodePage::defaultPage(), locale),
      // One processor left for the window, one for the thread that puts the hits in order.
      searchTuning_{std::max(1, defaultSearchThreads() - 2)},
      searchWorker_(state, *this, hitModel_, CodePage::defaultPage(), locale),
      yield_(&ownYield_),
      ownFileDialogs_(this),
      fileDialogs_(&ownFileDialogs_),
      helpMenu_(std::make_unique<HelpMenu>()) {
    setObjectName(QStringLiteral("SearchForm"));
    setWindowTitle(caption());
    setWindowIcon(programIcon());
    buildMenus();
    buildControls();
    for (QWidget* box : {static_cast<QWidget*>(searchStr_), static_cast<QWidget*>(desMatch_)})
        giveShortcutsPriority(box, {localItems_.addLocal});
    layoutCounterRow();
    for (QAction* item : {localItems_.reScan, localItems_.addLocal, localItems_.editOffline})
        operationControls_.add(item);
    operationControls_.add(webUpdate_);
    localMenu_ = std::make_unique<LocalMenu>(state_, dialogs_, *fileDialogs_, locale_, *this,
                                             *lblVer_, static_cast<StartupView&>(*this),
                                             localItems_, operationControls_);

    webUpdateRun_ = std::make_unique<WebUpdate>(state_, dialogs_, static_cast<StartupView&>(*this),
                                                *this, *webUpdate_);
    connect(webUpdate_, &QPushButton::clicked, this, atEdge([this] {
                const OperationControls::Running operation(operationControls_);
                webUpdateRun_->clicked();
            }));

    sndQTime_ = new QTimer(this);
    sndQTime_->setObjectName(QStringLiteral("SndQTime"));
    sndQTime_->setInterval(kSndQTimeInterval);
    connect(sndQTime_, &QTimer::timeout, this, atEdge([this] { onSndQTimeTick(); }));
    sndQTime_->start();
    peerMenu_ = new PeerMenu(state_, dialogs_, locale_, *sndQTime_, this);
    peerMenu_->addItems(findChild<QMenu*>(QStringLiteral("FileMenu")),
                        findChild<QAction*>(QStringLiteral("MenuQuit")));

    // Until start-up places it, the window opens at its default size in the middle of the screen.
    const QSize client(twipsToPixels(kDefaultClientWidth, logicalDpiX()),
                       twipsToPixels(kDefaultClientHeight, logicalDpiY()));
    resize(client.width(), client.height() + menuBar()->sizeHint().height());
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        move(available.center() - QPoint(width() / 2, height() / 2));
    }
    searchStr_->setFocus();
}

SearchForm::~SearchForm() {
    // The view goes before the model it shows, and without this window's filter: the events of
    // its destruction would reach the filter when the view is no longer whole.
    hitList_->viewport()->removeEventFilter(this);
    hitList_->removeEventFilter(this);
    delete hitList_;
    delete imgPre_;  // a window of its own, without an owner
}

void SearchForm::buildControls() {
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);

    auto place = [this](QWidget* w, const DesignRect& r) {
        w->setGeometry(pixelRect(r.left, r.top, r.width, r.height));
    };

    searchStr_ = new QLineEdit(client);
    searchStr_->setObjectName(QStringLiteral("SearchStr"));
    place(searchStr_, kSearchStr);

    find_ = new QPushButton(SearchRunTexts::find(), client);
    find_->setObjectName(QStringLiteral("Find"));
    find_->setDefault(true);
    place(find_, kFind);

    for (int i = 0; i < 3; ++i) {
        label1_[i] = new QLabel(QString::fromLatin1(kLabel1Captions[i]), client);
        label1_[i]->setObjectName(QStringLiteral("Label1"));
        label1_[i]->setProperty("index", i);
        place(label1_[i], kLabel1[i]);
    }
    lblSearched_ = new QLabel(QStringLiteral("0"), client);
    lblSearched_->setObjectName(QStringLiteral("lblSearched"));
    place(lblSearched_, kLblSearched);
    lblFound_ = new QLabel(QStringLiteral("0"), client);
    lblFound_->setObjectName(QStringLiteral("lblFound"));
    place(lblFound_, kLblFound);

    desMatch_ = new QLineEdit(QStringLiteral("70"), client);
    desMatch_->setObjectName(QStringLiteral("DesMatch"));
    place(desMatch_, kDesMatch);

    webUpdate_ = new QPushButton(QStringLiteral("Web Update?"), client);
    webUpdate_->setObjectName(QStringLiteral("WebUpdate"));
    webUpdate_->setEnabled(false);
    place(webUpdate_, kWebUpdate);

    lblVer_ = new QLabel(client);
    lblVer_->setObjectName(QStringLiteral("lblVer"));
    place(lblVer_, kLblVer);

    menuLine_ = new QFrame(client);
    menuLine_->setObjectName(QStringLiteral("MenuLine"));
    menuLine_->setFrameShape(QFrame::HLine);
    menuLine_->setFrameShadow(QFrame::Sunken);
    {
        QRect r = pixelRect(kMenuLine.left, kMenuLine.top, kMenuLine.width, 0);
        r.setHeight(2);
        menuLine_->setGeometry(r);
    }

    hitList_ = new HitListView(client);
    hitList_->setObjectName(QStringLiteral("HitList"));
    hitList_->setModel(&hitModel_);
    hitList_->setSelectionBehavior(QAbstractItemView::SelectRows);
    hitList_->setSelectionMode(QAbstractItemView::SingleSelection);
    hitList_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    hitList_->setShowGrid(false);
    hitList_->setWordWrap(false);
    hitList_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    hitList_->verticalHeader()->hide();
    // One fixed height for every row: the view then never measures rows, which keeps a list of
    // a million hits as quick as a short one.
    hitList_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    hitList_->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
    QHeaderView* header = hitList_->horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < HitModel::ColumnCount; ++c)
        header->resizeSection(c, twipsToPixels(kColumnWidths[c], logicalDpiX()));
    // Columns 1, 5 and 6 keep their width at every resize, so they start wide enough for
    // their usual texts in this font.
    const QFontMetrics metrics = hitList_->fontMetrics();
    auto atLeast = [&](int column, const QStringList& samples) {
        int needed = 0;
        for (const QString& text : samples)
            needed = std::max(needed, metrics.horizontalAdvance(text));
        needed += 2 * hitList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
        if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
    };
    atLeast(HitModel::Match,
            {QStringLiteral("100%"),
             hitModel_.headerData(HitModel::Match, Qt::Horizontal, Qt::DisplayRole).toString()});
    atLeast(HitModel::Size, {locale_.twoDecimals(999.99) + QStringLiteral("mb")});
    QStringList dates;
    for (int month = 1; month <= 12; ++month)
        dates.append(locale_.monthDate(DateTime::fromParts(2000, month, 28)));
    atLeast(HitModel::Date, dates);
    hitList_->setItemDelegate(new HitListDelegate(hitList_));
    // Sizes are never cut: the Size column grows to the widest size that arrives.
    connect(&hitModel_, &QAbstractItemModel::rowsInserted, this, &SearchForm::fitSizeColumn);

    // Without any catalogue every search finds nothing: the empty list says where to start.
    startHint_ = new QLabel(QString::fromLatin1(kStartHint), hitList_->viewport());
    startHint_->setObjectName(QStringLiteral("StartHint"));
    startHint_->setWordWrap(true);
    startHint_->setAlignment(Qt::AlignCenter);
    startHint_->setForegroundRole(QPalette::PlaceholderText);
    connect(&hitModel_, &QAbstractItemModel::rowsInserted, this, &SearchForm::updateStartHint);
    connect(&hitModel_, &QAbstractItemModel::modelReset, this, &SearchForm::updateStartHint);
    // A sort of millions of hits takes a moment: the busy pointer shows while it runs.
    connect(&hitModel_, &QAbstractItemModel::layoutAboutToBeChanged, this,
            [] { QGuiApplication::setOverrideCursor(Qt::BusyCursor); });
    connect(&hitModel_, &QAbstractItemModel::layoutChanged, this,
            [] { QGuiApplication::restoreOverrideCursor(); });
    // No sort indicator until the user clicks a header; the model sorts on that click.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    hitList_->setSortingEnabled(true);
    // A sort indicator takes room beside the caption: the kept columns leave room for both.
    for (int column : {HitModel::Match, HitModel::Size, HitModel::Date}) {
        const int caption = header->sectionSizeHint(column);
        if (header->sectionSize(column) < caption) header->resizeSection(column, caption);
    }
    place(hitList_, kHitList);

    // Focus order: SearchStr, Find, HitList, DesMatch, WebUpdate.
    setTabOrder(searchStr_, find_);
    setTabOrder(find_, hitList_);
    setTabOrder(hitList_, desMatch_);
    setTabOrder(desMatch_, webUpdate_);

    // The hit actions: double-click, Enter, the right button released, the Menu key.
    hitList_->setTabKeyNavigation(false);
    hitList_->installEventFilter(this);
    hitList_->viewport()->installEventFilter(this);
    connect(hitList_, &QAbstractItemView::doubleClicked, this,
            atEdge([this] { openSelectedHit(); }));

    connect(find_, &QPushButton::clicked, this, atEdge([this] {
                std::optional<SearchJob> job = startSearch(state_, *this, CodePage::defaultPage());
                if (job)
                    searchWorker_.start(std::move(*job), searchTuning_);
                else
                    searchWorker_.stopPressed();
            }));
    // Find is the window's default button. Outside a dialog Qt presses no default button, so
    // Enter in either text box presses it here.
    connect(searchStr_, &QLineEdit::returnPressed, find_, &QPushButton::click);
    connect(desMatch_, &QLineEdit::returnPressed, find_, &QPushButton::click);
}

void SearchForm::buildMenus() {
    QMenu* fileMenu = menuBar()->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("FileMenu"));
    QAction* addLocal = addItem(fileMenu, "AddLocal", "&Add/Edit Local Folder To Search List",
                                QKeySequence(Qt::CTRL | Qt::Key_A));
    QAction* editOffline = addItem(fileMenu, "EditOffline", "Add/Edit Offline &List files");
    QAction* reScan = addItem(fileMenu, "ReScan", "&Rescan Local Search Folders",
                              QKeySequence(Qt::CTRL | Qt::Key_R));
    localItems_ = {addLocal, editOffline, reScan};
    connect(addLocal, &QAction::triggered, this, atEdge([this] { localMenu_->addLocalClicked(); }));
    connect(editOffline, &QAction::triggered, this,
            atEdge([this] { localMenu_->editOfflineClicked(); }));
    connect(reScan, &QAction::triggered, this, atEdge([this] { localMenu_->reScanClicked(); }));
    connect(addItem(fileMenu, "OptionsMenu", "&Options", QKeySequence(Qt::CTRL | Qt::Key_O)),
            &QAction::triggered, this, atEdge([this] { showOptions(); }));
    QAction* quit = addItem(fileMenu, "MenuQuit", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QAction::triggered, this, &QWidget::close);

    QMenu* helpMenu = menuBar()->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("HlpMnu"));
    connect(addItem(helpMenu, "HlpGen", "Program &Usage", QKeySequence(Qt::Key_F1)),
            &QAction::triggered, this, atEdge([this] { helpMenu_->showUsage(); }));
    connect(addItem(helpMenu, "RelInfo", "&Release Information"), &QAction::triggered, this,
            atEdge([this] { helpMenu_->showReleaseInfo(); }));
    connect(addItem(helpMenu, "AboutMenu", "&About"), &QAction::triggered, this,
            atEdge([this] { HelpMenu::showAbout(this); }));

    // The hit list's popup menu; never in the menu bar.
    itemMenu_ = new QMenu(QStringLiteral("PopUP"), this);
    itemMenu_->setObjectName(QStringLiteral("ItemMenu"));
    ctLaunch_ = addItem(itemMenu_, "CtLaunch", "O&pen");
    itemMenu_->setDefaultAction(ctLaunch_);
    ctOpFolder_ = addItem(itemMenu_, "CTOpFolder", "Open Containing &Folder");
    showPreview_ = addItem(itemMenu_, "ShowPreview", "Preview &Image");
    ctQueue_ = addItem(itemMenu_, "CTQueue", "Enqueue (Winamp)");
    connect(ctLaunch_, &QAction::triggered, this, atEdge([this] { openSelectedHit(); }));
    connect(ctOpFolder_, &QAction::triggered, this, atEdge([this] { openSelectedHitFolder(); }));
    connect(showPreview_, &QAction::triggered, this, atEdge([this] { previewSelectedHit(); }));
    connect(ctQueue_, &QAction::triggered, this, atEdge([this] { enqueueSelectedHit(); }));
    updateEnqueueItem();
}

// ---- hit actions ---------------------------------------------------------------------------

std::optional<HitRow> SearchForm::selectedHit() const {
    const QModelIndexList rows = hitList_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return std::nullopt;
    const int row = rows.first().row();
    return HitRow{hitModel_.text(row, HitModel::Volume), hitModel_.text(row, HitModel::Folder),
                  hitModel_.text(row, HitModel::Name)};
}

LocatedFile SearchForm::locateSelectedHit() {
    return LocateHitFile(selectedHit(), state_.LocalLocations, dialogs_);
}

void SearchForm::openSelectedHit() {
    const LocatedFile file = locateSelectedHit();
    if (file.found() && !ShellOpenFile(file.folder, file.name))
        dialogs_.warning(hitActionFailed(file.path()));
}

void SearchForm::openSelectedHitFolder() {
    const LocatedFile file = locateSelectedHit();
    if (file.found() && !ShowFileInFolder(file.folder, file.name))
        dialogs_.warning(hitActionFailed(file.folder));
}

void SearchForm::enqueueSelectedHit() {
    const LocatedFile file = locateSelectedHit();
    if (file.found() && !EnqueueCommand::start(state_.EnqueueCommand, file.path()))
        dialogs_.warning(enqueueFailed(state_.EnqueueCommand));
}

void SearchForm::previewSelectedHit() {
    const LocatedFile file = locateSelectedHit();
    if (file.found()) ShowImagePreview(file.path());
}

ImagePreview* SearchForm::imagePreview() const { return imgPre_; }

void SearchForm::ShowImagePreview(const QString& path) {
    const PreviewPicture picture = loadPreviewPicture(path);
    if (!picture.ok()) {
        dialogs_.warning(picture.error);
        return;
    }
    if (!imgPre_) {
        imgPre_ = new ImagePreview;
        imgPre_->placeOver(frameGeometry(), screen()->availableGeometry());
    }
    imgPre_->setPicture(picture.image);
    QCoreApplication::processEvents();
    imgPre_->setWindowState(imgPre_->windowState() & ~Qt::WindowMinimized);
    imgPre_->show();
    imgPre_->raise();
    imgPre_->activateWindow();
    imgPre_->fit();
}

void SearchForm::updateEnqueueItem() {
    // E is the item's access key; an "&" in the player's name is shown as it stands.
    QString caption = EnqueueCommand::caption(state_.EnqueueCommand);
    caption.replace(u'&', QStringLiteral("&&"));
    ctQueue_->setText(u'&' + caption);
    ctQueue_->setEnabled(!state_.EnqueueCommand.trimmed().isEmpty());
}

void SearchForm::showItemMenu(const QPoint& globalPos) {
    const LocatedFile file = locateSelectedHit();
    if (!file.found()) return;
    const HitFileKind kind = hitFileKind(file.name);
    showPreview_->setVisible(kind == HitFileKind::Picture);
    ctQueue_->setVisible(kind == HitFileKind::Audio);
    updateEnqueueItem();
    itemMenu_->popup(globalPos, ctLaunch_);
}

void SearchForm::showItemMenuUnderSelectedRow() {
    const QModelIndexList rows = hitList_->selectionModel()->selectedRows();
    if (rows.isEmpty()) return;
    const QRect cell = hitList_->visualRect(rows.first());
    showItemMenu(
        hitList_->viewport()->mapToGlobal(QPoint(std::max(0, cell.left()), cell.bottom())));
}

bool SearchForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == hitList_->viewport() && event->type() == QEvent::Resize) updateStartHint();
    if (watched == hitList_->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton)
            showItemMenu(hitList_->viewport()->mapToGlobal(mouse->position().toPoint()));
    } else if (watched == hitList_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain =
            key->modifiers() == Qt::NoModifier || key->modifiers() == Qt::KeypadModifier;
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && plain) {
            atEdge([this] { openSelectedHit(); })();
            return true;
        }
        if ((key->key() == Qt::Key_Menu && plain) ||
            (key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier)) {
            showItemMenuUnderSelectedRow();
            return true;
        }
    } else if (watched == hitList_ && event->type() == QEvent::ContextMenu) {
        // A right click has its own way, on release; the keyboard's menu request shows the
        // menu under the selected row.
        if (static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard)
            showItemMenuUnderSelectedRow();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

StartupResult SearchForm::load(const StartupEnvironment& env) {
    if (loaded_) return startup_;
    loaded_ = true;
    defaultDataFolder_ = env.defaultDataFolder;
    startup_ = runStartup(state_, *this, env);
    updateEnqueueItem();
    updateStartHint();
    peerMenu_->restoreSharing();
    return startup_;
}

StartupResult SearchForm::load(const QString& commandLine) {
    return load(processStartupEnvironment(commandLine, settings_, locale_));
}

void SearchForm::setFileDialogs(FileDialogs* fileDialogs) {
    fileDialogs_ = fileDialogs ? fileDialogs : &ownFileDialogs_;
    localMenu_->setFileDialogs(*fileDialogs_);
}

void SearchForm::showOptions() {
    OptionsDialog options(state_, dialogs_, *fileDialogs_, locale_,
                          defaultDataFolder_.isEmpty() ? defaultDataFolder() : defaultDataFolder_,
                          this);
    options.exec();
    updateStartHint();
}

void SearchForm::setEventYield(EventYield* yield) { yield_ = yield ? yield : &ownYield_; }

// ---- search run ----------------------------------------------------------------------------

QString SearchForm::findCaption() const { return find_->text(); }
void SearchForm::setFindCaption(const QString& caption) {
    find_->setText(caption);
    // The run's last rows are shown: the scroll bars follow them now, not a moment later.
    if (caption == SearchRunTexts::find()) hitList_->updateScrollBarsNow();
}
QString SearchForm::searchText() const { return searchStr_->text(); }
QString SearchForm::desMatchText() const { return desMatch_->text(); }
void SearchForm::setDesMatchText(const QString& text) { desMatch_->setText(text); }

void SearchForm::clearHits() {
    hitModel_.clear();
    // A new run lists its hits in the order found; an old sort indicator would claim otherwise.
    hitList_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void SearchForm::showFound(std::int64_t itemsFound) {
    lblFound_->setText(QString::number(itemsFound));
    layoutCounterRow();
}

void SearchForm::showSearched(std::int64_t filesSearched) {
    lblSearched_->setText(QString::number(filesSearched));
    layoutCounterRow();
}

void SearchForm::updateStartHint() {
    if (!startHint_) return;
    const bool noCatalogue = state_.LocalLocations.count() == 0 &&
                             state_.OfflineLists.count() == 0 && state_.TextFile.isEmpty();
    startHint_->setVisible(noCatalogue && hitModel_.rowCount() == 0);
    const QRect inside = hitList_->viewport()->rect();
    const int margin = fontMetrics().height();
    startHint_->setGeometry(inside.adjusted(margin, margin, -margin, -margin));
}

void SearchForm::fitSizeColumn() {
    std::string text;
    hit_row::appendSize(text, hitModel_.largestSize(), locale_);
    const int needed = hitList_->fontMetrics().horizontalAdvance(QString::fromStdString(text)) +
                       2 * hitList_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
    QHeaderView* header = hitList_->horizontalHeader();
    if (header->sectionSize(HitModel::Size) >= needed) return;
    header->resizeSection(HitModel::Size, needed);
    // Volume, Folder and Name share what is left, so the columns still fit the list.
    applyResizeRule();
}

void SearchForm::layoutCounterRow() {
    // The design places were made for a narrower font than desktops use here: a control that
    // would cut its text grows to it, and the controls after it move right to make room. All
    // keep the window's font.
    QWidget* const row[] = {label1_[0], lblSearched_, label1_[1], lblFound_,
                            label1_[2], desMatch_,    webUpdate_, lblVer_};
    const DesignRect* const design[] = {&kLabel1[0], &kLblSearched, &kLabel1[1], &kLblFound,
                                        &kLabel1[2], &kDesMatch,    &kWebUpdate, &kLblVer};
    const double tx = twipsPerPixelX();
    std::vector<double> designLefts, widths;
    for (std::size_t i = 0; i < std::size(row); ++i) {
        designLefts.push_back(design[i]->left);
        // The desired match holds at most "100"; a line edit's own hint is far wider. A
        // counter keeps two blanks after its digits, so that a caption pushed right by a long
        // count does not read as part of it.
        double needed = row[i]->sizeHint().width();
        if (row[i] == desMatch_)
            needed = desMatch_->fontMetrics().horizontalAdvance(QStringLiteral("100")) + 12;
        else if (row[i] == lblSearched_ || row[i] == lblFound_)
            needed += row[i]->fontMetrics().horizontalAdvance(QStringLiteral("  "));
        widths.push_back(std::max(design[i]->width, needed * tx));
    }
    const std::vector<double> lefts = rowLefts(designLefts, widths, kRowGap);
    const int dpiX = logicalDpiX(), dpiY = logicalDpiY();
    const int listTop = twipsToPixels(kHitList.top, dpiY);
    for (std::size_t i = 0; i < std::size(row); ++i) {
        const int height = std::max(twipsToPixels(design[i]->height, dpiY),
                                    row[i] == desMatch_ ? 0 : row[i]->sizeHint().height());
        // A control grown taller than its design grows upwards from the hit list's top edge.
        const int top = std::min(twipsToPixels(design[i]->top, dpiY), listTop - height);
        int width = twipsToPixels(widths[i], dpiX);
        // The version runs to the window's edge and no further; a longer status is elided.
        if (row[i] == lblVer_ && centralWidget()) {
            const int room = centralWidget()->width() - twipsToPixels(lefts[i], dpiX);
            if (room > 0) width = room;
        }
        row[i]->setGeometry(twipsToPixels(lefts[i], dpiX), top, width, height);
    }
}

void SearchForm::yieldToUi() { yield_->yieldToUi(); }

std::function<void()> SearchForm::atEdge(std::function<void()> handler) {
    return [this, handler = std::move(handler)] {
        catchAtEdge(handler, [this](const QString& why) {
            failureReport_([&] { message(edge_text::kFailed + why); });
        });
    };
}

void SearchForm::message(const QString& text) { dialogs_.warning(text); }

// ---- placement -----------------------------------------------------------------------------

double SearchForm::twipsPerPixelX() const { return twipsPerPixel(logicalDpiX()); }
double SearchForm::twipsPerPixelY() const { return twipsPerPixel(logicalDpiY()); }

QRect SearchForm::pixelRect(double left, double top, double width, double height) const {
    return QRect(twipsToPixels(left, logicalDpiX()), twipsToPixels(top, logicalDpiY()),
                 twipsToPixels(width, logicalDpiX()), twipsToPixels(height, logicalDpiY()));
}

QRectF SearchForm::placementTwips() const {
    const QRect frame = frameGeometry();
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    return QRectF(frame.x() * tx, frame.y() * ty, frame.width() * tx, frame.height() * ty);
}

void SearchForm::setPlacementTwips(const QRectF& rect) {
    // Nothing stored: start-up hands back the current placement, which before the first show
    // has no frame in it yet and must not be taken as the outer size.
    if (rect == placementTwips()) return;
    move(twipsToPixels(rect.x(), logicalDpiX()), twipsToPixels(rect.y(), logicalDpiY()));
    placedOuterSize_ = QSize(twipsToPixels(rect.width(), logicalDpiX()),
                             twipsToPixels(rect.height(), logicalDpiY()));
    applyPlacedSize();
}

void SearchForm::applyPlacedSize() {
    // The placement is the outer size, frame included; the frame is known only once the window
    // is shown (a window manager adds it later still). Until then the size is corrected at each
    // show and move, so that a restart gives the window the size it was closed with.
    if (!placedOuterSize_) return;
    const QSize frame = frameGeometry().size() - size();
    resize(std::max(1, placedOuterSize_->width() - frame.width()),
           std::max(1, placedOuterSize_->height() - frame.height()));
    if (isVisible() && !frame.isNull()) placedOuterSize_.reset();
}

void SearchForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    applyPlacedSize();
}

void SearchForm::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    applyPlacedSize();
}

// ---- start-up ------------------------------------------------------------------------------

void SearchForm::setVersionText(const QString& text) {
    lblVer_->setText(text);
    layoutCounterRow();
}

void SearchForm::setWebUpdateEnabled(bool enabled) {
    operationControls_.setEnabled(webUpdate_, enabled);
}

std::optional<NumberedError> SearchForm::unpackMainListing(const QString& archivePath,
                                                           const QString& folder) {
    const OperationControls::Running operation(operationControls_);
    return webUpdateRun_->unpackMainListing(archivePath, folder);
}

// ---- shutdown ------------------------------------------------------------------------------

bool SearchForm::isMinimised() const { return isMinimized(); }

void SearchForm::closeOtherWindows() {
    // The About window runs modal over this window; closing it ends its loop.
    for (AboutDialog* about : findChildren<AboutDialog*>()) about->reject();
    for (OptionsDialog* options : findChildren<OptionsDialog*>()) options->reject();
    localMenu_->closeEditor();
    webUpdateRun_->closeProgress();
    if (imgPre_) imgPre_->close();
    helpMenu_->close();
}

void SearchForm::enableSndQTime(bool enabled) {
    if (enabled)
        sndQTime_->start();
    else
        sndQTime_->stop();
}

void SearchForm::closeMainWindow() { close(); }

void SearchForm::onSndQTimeTick() {
    // The program ends once no handler of this window still runs (a refresh cut by the close
    // unwinds first).
    if (state_.QuitPending && localMenu_->handlerRunning()) return;
    switch (runQuitStep(state_, *this)) {
        case QuitTick::Quit:
            QCoreApplication::quit();
            break;
        case QuitTick::ServeQueue:
            peerMenu_->serveSendQueue();
            break;
        case QuitTick::WaitForRefresh:
            break;
    }
}

void SearchForm::closeEvent(QCloseEvent* event) {
    // The close is never refused. A running search is stopped and waited for first, so that
    // nothing it finds arrives once the close handler has saved.
    atEdge([this] {
        searchWorker_.abandon();
        runCloseHandler(state_, *this, settings_, locale_);
    })();
    event->accept();
}

// ---- resize rule ---------------------------------------------------------------------------

void SearchForm::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    applyResizeRule();
}

void SearchForm::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) applyResizeRule();
    // The location editor and the options dialog may have named a catalogue.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) updateStartHint();
}

void SearchForm::applyResizeRule() {
    if (!hitList_) return;
    const double tx = twipsPerPixelX(), ty = twipsPerPixelY();
    const int dpiX = logicalDpiX(), dpiY = logicalDpiY();
    const QRect frame = frameGeometry();
    const QWidget* client = centralWidget();
    QHeaderView* header = hitList_->horizontalHeader();

    SearchFormSize size;
    size.width = frame.width() * tx;
    size.height = frame.height() * ty;
    size.clientWidth = client->width() * tx;
    size.clientHeight = client->height() * ty;
    size.minimised = isMinimized();
    size.matchWidth = header->sectionSize(HitModel::Match) * tx;
    size.sizeWidth = header->sectionSize(HitModel::Size) * tx;
    size.dateWidth = header->sectionSize(HitModel::Date) * tx;

    const SearchFormLayout layout = searchFormLayout(size);
    switch (layout.step) {
        case SearchFormLayout::Step::Nothing:
            return;
        case SearchFormLayout::Step::SetHeight:
            resize(width(), twipsToPixels(layout.snapTo, dpiY) - (frame.height() - height()));
            return;
        case SearchFormLayout::Step::SetWidth:
            resize(twipsToPixels(layout.snapTo, dpiX) - (frame.width() - width()), height());
            return;
        case SearchFormLayout::Step::Arrange:
            break;
    }
    auto setWidth = [dpiX](QWidget* w, double twips) {
        w->resize(twipsToPixels(twips, dpiX), w->height());
    };
    setWidth(searchStr_, layout.searchStrWidth);
    layoutCounterRow();
    menuLine_->setGeometry(0, menuLine_->y(), twipsToPixels(layout.menuLineWidth, dpiX),
                           menuLine_->height());
    hitList_->resize(twipsToPixels(layout.hitListWidth, dpiX),
                     twipsToPixels(layout.hitListHeight, dpiY));
    header->resizeSection(HitModel::Volume, twipsToPixels(layout.volumeWidth, dpiX));
    header->resizeSection(HitModel::Folder, twipsToPixels(layout.folderWidth, dpiX));
    header->resizeSection(HitModel::Name, twipsToPixels(layout.nameWidth, dpiX));
}

}  // namespace brindle
