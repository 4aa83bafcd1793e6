#include "ui/qt_dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace brindle {

namespace {

QMessageBox::StandardButton ask(QWidget* owner, QMessageBox::Icon icon, const QString& text,
                                QMessageBox::StandardButtons buttons,
                                QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, QtDialogs::title(), messageBoxText(text), buttons, owner);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(defaultButton);
    return QMessageBox::StandardButton(box.exec());
}

}  // namespace

QString messageBoxText(const QString& text) {
    // The program's texts use CR LF between lines; a label shows a CR as a stray glyph.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // A label wraps long lines after a hyphen too, which splits a path where it reads as two;
    // inside a path the hyphen becomes one that does not break.
    QStringList words = shown.split(u' ');
    for (QString& word : words)
        if (word.contains(u'/')) word.replace(u'-', QChar(0x2011));
    return words.join(u' ');
}

void QtDialogs::message(const QString& text) {
    ask(owner_, QMessageBox::Information, text, QMessageBox::Ok, QMessageBox::Ok);
}

void QtDialogs::warning(const QString& text) {
    ask(owner_, QMessageBox::Warning, text, QMessageBox::Ok, QMessageBox::Ok);
}

bool QtDialogs::question(const QString& text) {
    return ask(owner_, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No,
               QMessageBox::Yes) == QMessageBox::Yes;
}

Dialogs::Answer QtDialogs::abortRetryIgnore(const QString& text) {
    const auto pressed =
        ask(owner_, QMessageBox::Warning, text,
            QMessageBox::Abort | QMessageBox::Retry | QMessageBox::Ignore, QMessageBox::Abort);
    switch (pressed) {
        case QMessageBox::Retry:
            return Answer::Retry;
        case QMessageBox::Ignore:
            return Answer::Ignore;
        default:
            return Answer::Abort;  // also Esc and the close box
    }
}

void QtEventYield::yieldToUi() {
    // A yield nested in this one (a handler that itself yields) is skipped, not recursed into.
    if (inYield_) return;
    if (sinceLast_.isValid() && sinceLast_.nsecsElapsed() < minInterval_.count()) return;
    inYield_ = true;
    QCoreApplication::processEvents();
    inYield_ = false;
    // Timed from the end, so that the work between two turns never shrinks to nothing when a
    // turn is slow (painting a list that has just grown).
    sinceLast_.start();
}

}  // namespace brindle
