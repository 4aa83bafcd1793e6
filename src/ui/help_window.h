#pragma once

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

class QTextBrowser;

namespace brindle {

// The help window: nothing but the page view `brwWebBrowser`, framed by small margins. The page
// is StartingAddress, read once, when the window is first shown; after that the user moves with
// the pages' own links. Esc and Ctrl+W close it, as the close box does. Callers create it
// without an owner and with WA_DeleteOnClose.
class HelpWindow : public QWidget {
    Q_OBJECT
public:
    explicit HelpWindow(QWidget* parent = nullptr);

    // The page to load when the window is first shown: a local file path (or a URL). Changing
    // it later has no effect on an open window.
    QString StartingAddress;

    QTextBrowser* pageView() const { return pageView_; }

    static QString caption() { return QStringLiteral("Brindle Help"); }
    static constexpr QSizeF kDesignInnerTwips{9150, 6225};
    // Where the page view goes inside a window of the given inner size: left 45, top 60, and
    // 100 less than the window each way, so 55 remain on the right and 40 at the bottom.
    static QRectF pageRectTwips(QSizeF innerTwips);

signals:
    // The window is closing at this size (the close box, Esc, Ctrl+W or close()).
    void closing(QSize size);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void load();
    void applyLayout();
    double twipsPerPixelX() const;
    double twipsPerPixelY() const;

    QTextBrowser* pageView_;
    bool loaded_ = false;
};

}  // namespace brindle
