#pragma once

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <utility>

namespace brindle::test {

// Acts on the next modal window from inside its event loop, and makes sure that loop ends. It
// looks for the window every few milliseconds (a modal window comes up some events after the
// call that opens it), hands it to act once, and then closes it if act left it open: a check
// that fails inside act, or a window of another kind than expected, fails the test at once
// instead of leaving it hanging until its time-out. act records what it sees; the test checks
// that, and seen(), once the call that opened the window has returned.
class ModalWatch {
public:
    explicit ModalWatch(std::function<void(QWidget*)> act, int giveUpMs = 10000)
        : act_(std::move(act)), giveUpMs_(giveUpMs) {
        waited_.start();
        QObject::connect(&look_, &QTimer::timeout, [this] { look(); });
        look_.start(5);
    }
    ModalWatch(const ModalWatch&) = delete;
    ModalWatch& operator=(const ModalWatch&) = delete;

    // Whether a modal window came up and was handed to act.
    bool seen() const { return seen_; }
    // Its class name, or a note that none came up within the time given.
    const QString& what() const { return what_; }

private:
    void look() {
        QPointer<QWidget> modal = QApplication::activeModalWidget();
        if (!modal) {
            if (waited_.hasExpired(giveUpMs_)) {
                look_.stop();
                what_ = QStringLiteral("no modal window came up");
            }
            return;
        }
        look_.stop();
        seen_ = true;
        what_ = QString::fromLatin1(modal->metaObject()->className());
        act_(modal);
        if (!modal || !modal->isVisible()) return;
        if (auto* dialog = qobject_cast<QDialog*>(modal.data()))
            dialog->reject();
        else
            modal->close();
    }

    std::function<void(QWidget*)> act_;
    int giveUpMs_;
    QTimer look_;
    QElapsedTimer waited_;
    bool seen_ = false;
    QString what_;
};

}  // namespace brindle::test
