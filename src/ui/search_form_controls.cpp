#include "ui/search_form_controls.h"

#include <QAction>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <algorithm>

#include "core/search_run.h"
#include "hit_list/hit_model.h"
#include "platform/locale_format.h"
#include "search/hit_row_format.h"
#include "ui/hit_list_delegate.h"
#include "ui/hit_list_view.h"
#include "ui/search_form_layout.h"

namespace brindle {

namespace {

constexpr double kColumnWidths[HitModel::ColumnCount] = {630, 2000, 2000, 3000, 800, 1000};

// The widest count that the counters hold without moving the controls after them.
const char kCounterRoom[] = "00000000";

// Find is the window's default button, drawn with the frame that styles also give a button with
// the keyboard focus, so the focus could not be seen on it: it gets a focus mark of its own.
class FocusMarkedButton : public QPushButton {
public:
    using QPushButton::QPushButton;

protected:
    void paintEvent(QPaintEvent* event) override {
        QPushButton::paintEvent(event);
        if (!hasFocus()) return;
        QPainter painter(this);
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DotLine));
        const int inset = 4;
        painter.drawRect(rect().adjusted(inset, inset, -inset - 1, -inset - 1));
    }
};

const char* const kLabel1Captions[3] = {"Files Searched:", "Items Found:", "Desired Match %:"};

const char kStartHint[] =
    "There is no catalogue to search yet. Add a local folder with File > Add/Edit Local Folder "
    "To Search List (Ctrl+A), or choose a main listing file in File > Options (Ctrl+O).";

void setUpHitList(HitListView& list, HitModel& model, const Locale& locale) {
    list.setObjectName(QStringLiteral("HitList"));
    list.setModel(&model);
    list.setSelectionBehavior(QAbstractItemView::SelectRows);
    list.setSelectionMode(QAbstractItemView::SingleSelection);
    list.setEditTriggers(QAbstractItemView::NoEditTriggers);
    list.setShowGrid(false);
    list.setWordWrap(false);
    list.setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list.setTabKeyNavigation(false);
    list.verticalHeader()->hide();
    // One fixed height for every row: the view then never measures rows, which keeps a list of
    // a million hits as quick as a short one.
    list.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    list.verticalHeader()->setDefaultSectionSize(list.fontMetrics().height() + 4);
    QHeaderView* header = list.horizontalHeader();
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::Interactive);
    for (int c = 0; c < HitModel::ColumnCount; ++c)
        header->resizeSection(c, twipsToPixels(kColumnWidths[c], list.logicalDpiX()));
    // Columns 1, 5 and 6 keep their width at every resize, so they start wide enough for
    // their usual texts in this font.
    const QFontMetrics metrics = list.fontMetrics();
    auto atLeast = [&](int column, const QStringList& samples) {
        int needed = 0;
        for (const QString& text : samples)
            needed = std::max(needed, metrics.horizontalAdvance(text));
        needed += 2 * list.style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
        if (header->sectionSize(column) < needed) header->resizeSection(column, needed);
    };
    atLeast(HitModel::Match,
            {QStringLiteral("100%"),
             model.headerData(HitModel::Match, Qt::Horizontal, Qt::DisplayRole).toString()});
    atLeast(HitModel::Size, {locale.twoDecimals(999.99) + QStringLiteral("mb")});
    QStringList dates;
    for (int month = 1; month <= 12; ++month)
        dates.append(locale.monthDate(DateTime::fromParts(2000, month, 28)));
    atLeast(HitModel::Date, dates);
    list.setItemDelegate(new HitListDelegate(&list));

    // A sort of millions of hits takes a moment: the busy pointer shows while it runs.
    QObject::connect(&model, &QAbstractItemModel::layoutAboutToBeChanged, &list,
                     [] { QGuiApplication::setOverrideCursor(Qt::BusyCursor); });
    QObject::connect(&model, &QAbstractItemModel::layoutChanged, &list,
                     [] { QGuiApplication::restoreOverrideCursor(); });
    // No sort indicator until the user clicks a header; the model sorts on that click.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    list.setSortingEnabled(true);
    // A sort indicator takes room beside the caption: the kept columns leave room for both.
    for (int column : {HitModel::Match, HitModel::Size, HitModel::Date}) {
        const int caption = header->sectionSizeHint(column);
        if (header->sectionSize(column) < caption) header->resizeSection(column, caption);
    }
}

}  // namespace

QAction* addMenuItem(QMenu* menu, const char* name, const char* caption,
                     const QKeySequence& shortcut) {
    QAction* action = addMenuItem(menu, name, caption);
    action->setShortcut(shortcut);
    return action;
}

QAction* addMenuItem(QMenu* menu, const char* name, const char* caption) {
    QAction* action = menu->addAction(QString::fromLatin1(caption));
    action->setObjectName(QString::fromLatin1(name));
    return action;
}

SearchFormMenus buildSearchFormMenus(QMenuBar& bar) {
    SearchFormMenus m;
    m.fileMenu = bar.addMenu(QStringLiteral("&File"));
    m.fileMenu->setObjectName(QStringLiteral("FileMenu"));
    m.addLocal = addMenuItem(m.fileMenu, "AddLocal", "&Add/Edit Local Folder To Search List",
                             QKeySequence(Qt::CTRL | Qt::Key_A));
    m.editOffline = addMenuItem(m.fileMenu, "EditOffline", "Add/Edit Offline &List files");
    m.reScan = addMenuItem(m.fileMenu, "ReScan", "&Rescan Local Search Folders",
                           QKeySequence(Qt::CTRL | Qt::Key_R));
    m.options =
        addMenuItem(m.fileMenu, "OptionsMenu", "&Options", QKeySequence(Qt::CTRL | Qt::Key_O));
    m.quit = addMenuItem(m.fileMenu, "MenuQuit", "&Quit", QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* help = bar.addMenu(QStringLiteral("&Help"));
    help->setObjectName(QStringLiteral("HlpMnu"));
    m.usage = addMenuItem(help, "HlpGen", "Program &Usage", QKeySequence(Qt::Key_F1));
    m.releaseInfo = addMenuItem(help, "RelInfo", "&Release Information");
    m.about = addMenuItem(help, "AboutMenu", "&About");
    return m;
}

SearchFormControls buildSearchFormControls(QWidget& client, HitModel& model, const Locale& locale) {
    using namespace search_form_design;
    const int dpiX = client.logicalDpiX(), dpiY = client.logicalDpiY();
    auto place = [&](QWidget* w, const DesignRect& r) {
        w->setGeometry(twipsToPixels(r.left, dpiX), twipsToPixels(r.top, dpiY),
                       twipsToPixels(r.width, dpiX), twipsToPixels(r.height, dpiY));
    };
    auto named = [](auto* w, const char* name) {
        w->setObjectName(QString::fromLatin1(name));
        return w;
    };

    SearchFormControls c;
    c.searchBox = named(new QLineEdit(&client), "SearchStr");
    place(c.searchBox, kSearchStr);

    c.findButton = named(new FocusMarkedButton(SearchRunTexts::find(), &client), "Find");
    c.findButton->setDefault(true);
    place(c.findButton, kFind);

    for (int i = 0; i < 3; ++i) {
        c.counterCaptions[i] =
            named(new QLabel(QString::fromLatin1(kLabel1Captions[i]), &client), "Label1");
        c.counterCaptions[i]->setProperty("index", i);
        place(c.counterCaptions[i], kLabel1[i]);
    }
    c.filesSearched = named(new QLabel(QStringLiteral("0"), &client), "lblSearched");
    place(c.filesSearched, kLblSearched);
    c.itemsFound = named(new QLabel(QStringLiteral("0"), &client), "lblFound");
    place(c.itemsFound, kLblFound);

    c.desiredMatch = named(new QLineEdit(QStringLiteral("70"), &client), "DesMatch");
    place(c.desiredMatch, kDesMatch);

    c.webUpdateButton = named(new QPushButton(QStringLiteral("Web Update?"), &client), "WebUpdate");
    c.webUpdateButton->setEnabled(false);
    place(c.webUpdateButton, kWebUpdate);

    c.statusLine = named(new QLabel(&client), "lblVer");
    place(c.statusLine, kLblVer);

    c.menuRule = named(new QFrame(&client), "MenuLine");
    c.menuRule->setFrameShape(QFrame::HLine);
    c.menuRule->setFrameShadow(QFrame::Sunken);
    c.menuRule->setGeometry(twipsToPixels(kMenuLine.left, dpiX), twipsToPixels(kMenuLine.top, dpiY),
                            twipsToPixels(kMenuLine.width, dpiX), 2);

    c.hitList = new HitListView(&client);
    setUpHitList(*c.hitList, model, locale);
    place(c.hitList, kHitList);

    // Without any catalogue every search finds nothing: the empty list says where to start.
    c.startHint =
        named(new QLabel(QString::fromLatin1(kStartHint), c.hitList->viewport()), "StartHint");
    c.startHint->setWordWrap(true);
    c.startHint->setAlignment(Qt::AlignCenter);
    c.startHint->setForegroundRole(QPalette::PlaceholderText);

    // Focus order: SearchStr, Find, HitList, DesMatch, WebUpdate.
    QWidget::setTabOrder(c.searchBox, c.findButton);
    QWidget::setTabOrder(c.findButton, c.hitList);
    QWidget::setTabOrder(c.hitList, c.desiredMatch);
    QWidget::setTabOrder(c.desiredMatch, c.webUpdateButton);
    return c;
}

void SearchFormControls::layOutCounterRow() const {
    using namespace search_form_design;
    QWidget* const row[] = {counterCaptions[0], filesSearched, counterCaptions[1], itemsFound,
                            counterCaptions[2], desiredMatch,  webUpdateButton,    statusLine};
    const DesignRect design[] = {kLabel1[0], kLblSearched, kLabel1[1], kLblFound,
                                 kLabel1[2], kDesMatch,    kWebUpdate, kLblVer};
    const QWidget& client = *hitList->parentWidget();
    const double tx = twipsPerPixel(client.logicalDpiX());
    std::vector<RowControl> controls;
    for (std::size_t i = 0; i < std::size(row); ++i) {
        // The desired match holds at most "100"; a line edit's own hint is far wider. A
        // counter has room for eight digits from the start, so that the controls after it stay
        // in place while a search counts, and keeps two blanks after its digits, so that a
        // caption pushed right by a longer count does not read as part of it. All keep the
        // window's font.
        const QFontMetrics metrics = row[i]->fontMetrics();
        double needed = row[i]->sizeHint().width();
        if (row[i] == desiredMatch) {
            needed = metrics.horizontalAdvance(QStringLiteral("100")) + 12;
        } else if (row[i] == filesSearched || row[i] == itemsFound) {
            needed =
                std::max(needed, double(metrics.horizontalAdvance(QLatin1String(kCounterRoom))));
            needed += metrics.horizontalAdvance(QStringLiteral("  "));
        }
        const bool caption = i < 5 && i % 2 == 0;  // Label1 before its counter or box
        controls.push_back({design[i], needed * tx,
                            row[i] == desiredMatch ? 0 : row[i]->sizeHint().height(), caption});
    }
    // Until the window is shown its client area has no size of its own yet.
    const bool laidOut = client.isVisible();
    const CounterRowPlaces placed = counterRowLayout(controls, client.width(), client.logicalDpiX(),
                                                     client.logicalDpiY(), laidOut);
    for (std::size_t i = 0; i < std::size(row); ++i) {
        const PixelRect& r = placed.places[i];
        row[i]->setGeometry(r.left, r.top, r.width, r.height);
    }
    // A wrapped row pushes the hit list down; it keeps the rest of the client area.
    if (laidOut)
        hitList->setGeometry(hitList->x(), placed.hitListTop, hitList->width(),
                             std::max(0, client.height() - placed.hitListTop));
}

void SearchFormControls::arrange(const SearchFormLayout& layout) const {
    const int dpiX = hitList->logicalDpiX(), dpiY = hitList->logicalDpiY();
    searchBox->resize(twipsToPixels(layout.searchStrWidth, dpiX), searchBox->height());
    menuRule->setGeometry(0, menuRule->y(), twipsToPixels(layout.menuLineWidth, dpiX),
                          menuRule->height());
    hitList->resize(twipsToPixels(layout.hitListWidth, dpiX),
                    twipsToPixels(layout.hitListHeight, dpiY));
    layOutCounterRow();  // the hit list's top below a row that wraps
    QHeaderView* header = hitList->horizontalHeader();
    header->resizeSection(HitModel::Volume, twipsToPixels(layout.volumeWidth, dpiX));
    header->resizeSection(HitModel::Folder, twipsToPixels(layout.folderWidth, dpiX));
    header->resizeSection(HitModel::Name, twipsToPixels(layout.nameWidth, dpiX));
}

SearchFormSize SearchFormControls::measure() const {
    const QWidget& client = *hitList->parentWidget();
    const double tx = twipsPerPixel(client.logicalDpiX());
    const QHeaderView* header = hitList->horizontalHeader();
    SearchFormSize size;
    size.clientWidth = client.width() * tx;
    size.clientHeight = client.height() * twipsPerPixel(client.logicalDpiY());
    size.matchWidth = header->sectionSize(HitModel::Match) * tx;
    size.sizeWidth = header->sectionSize(HitModel::Size) * tx;
    size.dateWidth = header->sectionSize(HitModel::Date) * tx;
    return size;
}

bool SearchFormControls::fitSizeColumn(std::int64_t largestSize, const Locale& locale) const {
    std::string sizeText;
    hit_row::appendSize(sizeText, largestSize, locale);
    const int needed = hitList->fontMetrics().horizontalAdvance(QString::fromStdString(sizeText)) +
                       2 * hitList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin) + 8;
    QHeaderView* header = hitList->horizontalHeader();
    if (header->sectionSize(HitModel::Size) >= needed) return false;
    header->resizeSection(HitModel::Size, needed);
    return true;
}

void SearchFormControls::placeStartHint(bool visible) const {
    startHint->setVisible(visible);
    const int margin = hitList->parentWidget()->fontMetrics().height();
    startHint->setGeometry(hitList->viewport()->rect().adjusted(margin, margin, -margin, -margin));
}

}  // namespace brindle
