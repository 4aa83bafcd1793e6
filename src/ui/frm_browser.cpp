/*
 * Shows one starting page in a text browser that fills the window but for fixed margins. The first
 * show event loads StartingAddress, so the address has to be set before then; later shows keep the
 * page. Sizes are kept in twips, converted to pixels by the window's logical DPI, and each resize
 * lays the page view out again.
 */
#include "ui/frm_browser.h"

#include <QDir>
#include <QFileInfo>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <algorithm>
#include <cmath>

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
        // Only a page gets the substitute text; a missing image or style sheet stays invalid, and
        // so does an empty address.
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

// Tells a file path from a URL. Absolute paths go first, before URL parsing can take part of one
// for a scheme. A one-letter scheme is taken for a drive letter, not a protocol. What has no
// scheme, such as help/a.htm, is resolved against the current directory.
QUrl addressUrl(const QString& address) {
    if (QDir::isAbsolutePath(address)) return QUrl::fromLocalFile(address);
    const QUrl url(address);
    if (url.isValid() && url.scheme().size() > 1) return url;
    return QUrl::fromLocalFile(QFileInfo(address).absoluteFilePath());
}

}  // namespace

FrmBrowser::FrmBrowser(QWidget* parent) : QWidget(parent), brwWebBrowser_(new HelpPageView(this)) {
    setObjectName(QStringLiteral("frmBrowser"));
    setWindowTitle(caption());
    brwWebBrowser_->setObjectName(QStringLiteral("brwWebBrowser"));
    brwWebBrowser_->setOpenLinks(true);
    brwWebBrowser_->setOpenExternalLinks(true);
    resize(int(std::lround(kDesignInnerTwips.width() / twipsPerPixelX())),
           int(std::lround(kDesignInnerTwips.height() / twipsPerPixelY())));
}

// Margins are 45 left, 60 top, 55 right and 40 bottom: 7000 by 5000 twips give a page of 6900 by
// 4900.
QRectF FrmBrowser::pageRectTwips(QSizeF innerTwips) {
    return QRectF(45, 60, innerTwips.width() - 100, innerTwips.height() - 100);
}

// An inch has 1440 twips, so 96 DPI gives 15 per pixel; max() keeps a DPI of 0 from dividing by
// zero.
double FrmBrowser::twipsPerPixelX() const { return 1440.0 / std::max(1, logicalDpiX()); }

double FrmBrowser::twipsPerPixelY() const { return 1440.0 / std::max(1, logicalDpiY()); }

void FrmBrowser::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!loaded_) {
        loaded_ = true;
        load();
    }
}

void FrmBrowser::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyLayout();
}

void FrmBrowser::load() {
    applyLayout();
    if (!StartingAddress.isEmpty()) brwWebBrowser_->setSource(addressUrl(StartingAddress));
}

void FrmBrowser::applyLayout() {
    const double tx = twipsPerPixelX();
    const double ty = twipsPerPixelY();
    const QRectF r = pageRectTwips(QSizeF(width() * tx, height() * ty));
    // A window smaller than the margins leaves the page view at no size rather than negative.
    brwWebBrowser_->setGeometry(int(std::lround(r.left() / tx)), int(std::lround(r.top() / ty)),
                                std::max(0, int(std::lround(r.width() / tx))),
                                std::max(0, int(std::lround(r.height() / ty))));
}

}  // namespace brindle
