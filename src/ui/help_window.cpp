#include "ui/help_window.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>

#include "ui/program_icon.h"

namespace brindle {

namespace {

// A page view that answers a page it cannot read with a short page of its own, as a web
// browser shows its error page, instead of going blank.
class HelpPageView : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;

    QVariant loadResource(int type, const QUrl& name) override {
        QVariant data = QTextBrowser::loadResource(type, name);
        const bool page =
            type == QTextDocument::HtmlResource || type == QTextDocument::MarkdownResource;
        if (page && !data.isValid() && !name.isEmpty()) {
            const QString where = name.isLocalFile() ? name.toLocalFile() : name.toString();
            return QStringLiteral(
                       "<html><body><h3>Page not found</h3>"
                       "<p>The page <tt>%1</tt> could not be opened.</p></body></html>")
                .arg(where.toHtmlEscaped());
        }
        return data;
    }
};

QUrl addressUrl(const QString& address) {
    if (QDir::isAbsolutePath(address)) return QUrl::fromLocalFile(address);
    const QUrl url(address);
    if (url.isValid() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(QFileInfo(address).absoluteFilePath());
}

}  // namespace

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent), pageView_(new HelpPageView(this)) {
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowTitle(caption());
    setWindowIcon(programIcon());
    pageView_->setObjectName(QStringLiteral("brwWebBrowser"));
    pageView_->setOpenLinks(true);
    pageView_->setOpenExternalLinks(true);
    resize(int(std::lround(kDesignInnerTwips.width() / twipsPerPixelX())),
           int(std::lround(kDesignInnerTwips.height() / twipsPerPixelY())));

    // A window that shows nothing but a page closes from the keyboard as a viewer does.
    auto* closeAction = new QAction(this);
    // Ctrl+W whatever the desktop's key scheme, which may give Close only Ctrl+F4.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence& key :
         {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)})
        if (!keys.contains(key)) keys.append(key);
    closeAction->setShortcuts(keys);
    closeAction->setShortcutContext(Qt::WindowShortcut);
    addAction(closeAction);
    connect(closeAction, &QAction::triggered, this, &QWidget::close);
}

void HelpWindow::closeEvent(QCloseEvent* event) {
    emit closing(size());
    QWidget::closeEvent(event);
}

QRectF HelpWindow::pageRectTwips(QSizeF innerTwips) {
    return QRectF(45, 60, innerTwips.width() - 100, innerTwips.height() - 100);
}

double HelpWindow::twipsPerPixelX() const { return 1440.0 / std::max(1, logicalDpiX()); }

double HelpWindow::twipsPerPixelY() const { return 1440.0 / std::max(1, logicalDpiY()); }

void HelpWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        load();
    }
}

void HelpWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void HelpWindow::load() {
    applyLayout();
    if (!StartingAddress.isEmpty()) pageView_->setSource(addressUrl(StartingAddress));
}

void HelpWindow::applyLayout() {
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QRectF r = pageRectTwips(QSizeF(width() * tx, height() * ty));
    // A window smaller than the margins leaves the page view at no size rather than negative.
    pageView_->setGeometry(int(std::lround(r.left() / tx)), int(std::lround(r.top() / ty)),
                           std::max(0, int(std::lround(r.width() / tx))),
                           std::max(0, int(std::lround(r.height() / ty))));
}

}  // namespace brindle
