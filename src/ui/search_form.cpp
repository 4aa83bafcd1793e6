#include "ui/search_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <algorithm>

#include "core/app_state.h"
#include "core/index_keeper.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "search/parallel_scan.h"
#include "ui/about_dialog.h"
#include "ui/handler_edge.h"
#include "ui/help_menu.h"
#include "ui/options_dialog.h"
#include "ui/peer_menu.h"
#include "ui/program_icon.h"
#include "ui/search_as_you_type.h"
#include "ui/search_form_placement.h"
#include "ui/web_update.h"
#include "ui/window_shortcuts.h"

namespace brindle {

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
    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    setCentralWidget(client);
    controls_ = buildSearchFormControls(*client, hitModel_, locale_);
    // Where the hit actions and the long jobs say in one line what they did or why they could
    // not; made now, so that the window keeps its size when the first message comes.
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    hitActions_ =
        std::make_unique<HitListActions>(state_, dialogs_, hitModel_, *controls_.hitList, *this);
    connectControls();
    typedSearch_ = std::make_unique<SearchAsYouType>(state_, dialogs_, *controls_.searchBox,
                                                     *controls_.desiredMatch, searchWorker_,
                                                     searchTuning_, CodePage::defaultPage());
    for (QWidget* box : {static_cast<QWidget*>(controls_.searchBox),
                         static_cast<QWidget*>(controls_.desiredMatch)})
        giveShortcutsPriority(box, {localItems_.addLocal});
    controls_.layOutCounterRow();
    for (QAction* item : {localItems_.reScan, localItems_.addLocal, localItems_.editOffline})
        operationControls_.add(item);
    operationControls_.add(controls_.webUpdateButton);
    localMenu_ = std::make_unique<LocalMenu>(
        state_, dialogs_, *fileDialogs_, locale_, *this, *controls_.statusLine,
        static_cast<StartupView&>(*this), localItems_, operationControls_);

    webUpdate_ =
        std::make_unique<WebUpdate>(state_, dialogs_, locale_, static_cast<StartupView&>(*this),
                                    *this, *controls_.webUpdateButton);
    connect(controls_.webUpdateButton, &QPushButton::clicked, this, atEdge([this] {
                const OperationControls::Running operation(operationControls_);
                webUpdate_->clicked();
            }));

    sendQueueTimer_ = new QTimer(this);
    sendQueueTimer_->setObjectName(QStringLiteral("SndQTime"));
    sendQueueTimer_->setInterval(kSndQTimeInterval);
    connect(sendQueueTimer_, &QTimer::timeout, this, atEdge([this] { onSendQueueTick(); }));
    sendQueueTimer_->start();
    peerMenu_ = new PeerMenu(state_, dialogs_, locale_, *sendQueueTimer_, this);
    peerMenu_->addItems(findChild<QMenu*>(QStringLiteral("FileMenu")),
                        findChild<QAction*>(QStringLiteral("MenuQuit")));

    // Until start-up places it, the window opens at its default size in the middle of the screen.
    placement_.placeDefault(QSizeF(kDefaultClientWidth, kDefaultClientHeight),
                            menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    controls_.searchBox->setFocus();
}

SearchForm::~SearchForm() {
    // The view goes before the model it shows, and without this window's filters: the events of
    // its destruction would reach them when the view is no longer whole.
    hitActions_.reset();
    controls_.hitList->viewport()->removeEventFilter(this);
    delete controls_.hitList;
}

void SearchForm::connectControls() {
    HitListView* list = controls_.hitList;
    list->viewport()->installEventFilter(this);  // the start hint follows its size
    // Sizes are never cut: the Size column grows to the widest size that arrives.
    connect(&hitModel_, &QAbstractItemModel::rowsInserted, this, &SearchForm::fitSizeColumn);
    connect(&hitModel_, &QAbstractItemModel::rowsInserted, this, &SearchForm::updateStartHint);
    connect(&hitModel_, &QAbstractItemModel::modelReset, this, &SearchForm::updateStartHint);

    connect(controls_.findButton, &QPushButton::clicked, this, atEdge([this] {
                // Find searches the text as it stands; a typed search due later would replace it.
                typedSearch_->cancel();
                std::optional<SearchJob> job = startSearch(state_, *this, CodePage::defaultPage());
                if (job)
                    searchWorker_.start(std::move(*job), searchTuning_);
                else
                    searchWorker_.stopPressed();
            }));
    // Find is the window's default button. Outside a dialog Qt presses no default button, so
    // Enter in either text box presses it here.
    connect(controls_.searchBox, &QLineEdit::returnPressed, controls_.findButton,
            &QPushButton::click);
    connect(controls_.desiredMatch, &QLineEdit::returnPressed, controls_.findButton,
            &QPushButton::click);
}

void SearchForm::buildMenus() {
    const SearchFormMenus menus = buildSearchFormMenus(*menuBar());
    localItems_ = {menus.addLocal, menus.editOffline, menus.reScan};
    auto on = [this](QAction* item, std::function<void()> handler) {
        connect(item, &QAction::triggered, this, atEdge(std::move(handler)));
    };
    on(menus.addLocal, [this] { localMenu_->addLocalClicked(); });
    on(menus.editOffline, [this] { localMenu_->editOfflineClicked(); });
    on(menus.reScan, [this] { localMenu_->reScanClicked(); });
    on(menus.options, [this] { showOptions(); });
    connect(menus.quit, &QAction::triggered, this, &QWidget::close);
    on(menus.usage, [this] { helpMenu_->showUsage(); });
    on(menus.releaseInfo, [this] { helpMenu_->showReleaseInfo(); });
    on(menus.about, [this] { HelpMenu::showAbout(this); });
}

bool SearchForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == controls_.hitList->viewport() && event->type() == QEvent::Resize)
        updateStartHint();
    return QMainWindow::eventFilter(watched, event);
}

StartupResult SearchForm::load(const StartupEnvironment& env) {
    if (loaded_) return startup_;
    loaded_ = true;
    defaultDataFolder_ = env.defaultDataFolder;
    startup_ = runStartup(state_, *this, env);
    hitActions_->updateEnqueueItem();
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
    connect(&options, &OptionsDialog::settingsChanged, this,
            [this] { setWebUpdateEnabled(webUpdateConfigured(state_)); });
    options.exec();
    updateStartHint();
}

void SearchForm::setEventYield(EventYield* yield) { yield_ = yield ? yield : &ownYield_; }

// ---- search run ----------------------------------------------------------------------------

QString SearchForm::findCaption() const { return controls_.findButton->text(); }
void SearchForm::setFindCaption(const QString& caption) {
    controls_.findButton->setText(caption);
    // The run's last rows are shown: the scroll bars follow them now, not a moment later.
    if (caption == SearchRunTexts::find()) controls_.hitList->updateScrollBarsNow();
}
QString SearchForm::searchText() const { return controls_.searchBox->text(); }
QString SearchForm::desMatchText() const { return controls_.desiredMatch->text(); }
void SearchForm::setDesMatchText(const QString& text) { controls_.desiredMatch->setText(text); }

void SearchForm::clearHits() {
    hitModel_.clear();
    // A new run lists its hits in the order found; an old sort indicator would claim otherwise.
    controls_.hitList->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
}

void SearchForm::showFound(std::int64_t itemsFound) {
    controls_.itemsFound->setText(QString::number(itemsFound));
    controls_.layOutCounterRow();
}

void SearchForm::showSearched(std::int64_t filesSearched) {
    controls_.filesSearched->setText(QString::number(filesSearched));
    controls_.layOutCounterRow();
}

void SearchForm::updateStartHint() {
    if (!controls_.startHint) return;
    const bool noCatalogue = state_.LocalLocations.count() == 0 &&
                             state_.OfflineLists.count() == 0 && state_.TextFile.isEmpty();
    controls_.placeStartHint(noCatalogue && hitModel_.rowCount() == 0);
}

void SearchForm::fitSizeColumn() {
    // Volume, Folder and Name share what is left, so the columns still fit the list.
    if (controls_.fitSizeColumn(hitModel_.largestSize(), locale_)) applyResizeRule();
}

void SearchForm::yieldToUi() { yield_->yieldToUi(); }

std::function<void()> SearchForm::atEdge(std::function<void()> handler) {
    return guardedHandler(dialogs_, failureReport_, std::move(handler));
}

void SearchForm::message(const QString& text) { dialogs_.warning(text); }

// ---- placement -----------------------------------------------------------------------------

QRectF SearchForm::placementTwips() const { return placement_.twips(); }
void SearchForm::setPlacementTwips(const QRectF& rect) { placement_.setTwips(rect); }

void SearchForm::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    placement_.applyStoredSize();
}

void SearchForm::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    placement_.applyStoredSize();
}

// ---- start-up ------------------------------------------------------------------------------

void SearchForm::setVersionText(const QString& text) {
    controls_.statusLine->setText(text);
    controls_.layOutCounterRow();
}

void SearchForm::setWebUpdateEnabled(bool enabled) {
    operationControls_.setEnabled(controls_.webUpdateButton, enabled);
}

std::optional<NumberedError> SearchForm::unpackMainListing(const QString& archivePath,
                                                           const QString& folder) {
    const OperationControls::Running operation(operationControls_);
    std::optional<NumberedError> error = webUpdate_->unpackMainListing(archivePath, folder);
    if (!error && indexKeeper_ && !state_.TextFile.isEmpty())
        indexKeeper_->request(mainListingPath(state_));
    return error;
}

void SearchForm::setIndexKeeper(IndexKeeper* keeper) {
    indexKeeper_ = keeper;
    searchTuning_.indexFolder = keeper ? keeper->folder() : QString();
    searchWorker_.setIndexKeeper(keeper);
    localMenu_->setIndexKeeper(keeper);
    peerMenu_->setIndexKeeper(keeper);
}

// ---- shutdown ------------------------------------------------------------------------------

bool SearchForm::isMinimised() const { return isMinimized(); }

void SearchForm::closeOtherWindows() {
    // The About window runs modal over this window; closing it ends its loop.
    for (AboutDialog* about : findChildren<AboutDialog*>()) about->reject();
    for (OptionsDialog* options : findChildren<OptionsDialog*>()) options->reject();
    localMenu_->closeEditor();
    webUpdate_->closeProgress();
    hitActions_->closeImagePreview();
    helpMenu_->close();
}

void SearchForm::enableSndQTime(bool enabled) {
    if (enabled)
        sendQueueTimer_->start();
    else
        sendQueueTimer_->stop();
}

void SearchForm::closeMainWindow() { close(); }

void SearchForm::onSendQueueTick() {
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
        typedSearch_->cancel();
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
    if (controls_.hitList) placement_.applyResizeRule(controls_);
}

}  // namespace brindle
