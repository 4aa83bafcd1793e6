/*
 * Shows a block of problem lines in a read-only text box. showModal() does the whole job: it
 * builds the window, fills it through setProblems() and blocks in exec() until the window is
 * hidden.
 */
#include "ui/index_problems_window.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/centred_button_row.h"

namespace brindle {

IndexProblemsWindow::IndexProblemsWindow(QWidget* owner) : QDialog(owner) {
    setObjectName(QStringLiteral("ResWin"));
    setWindowTitle(caption());
    probList_ = new QPlainTextEdit(this);
    probList_->setObjectName(QStringLiteral("ProbList"));
    probList_->setReadOnly(true);
    probList_->setLineWrapMode(QPlainTextEdit::NoWrap);  // scroll bars both ways
    close_ = new QPushButton(QStringLiteral("Close"), this);
    close_->setObjectName(QStringLiteral("close"));
    close_->setDefault(true);
    // Hiding a dialog ends its exec(), so showModal() then returns and its local window is
    // destroyed.
    connect(close_, &QPushButton::clicked, this, &QDialog::hide);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(probList_);
    layout->addLayout(centredButtonRow(close_));
    resize(640, 360);
}

void IndexProblemsWindow::setProblems(const QString& problems) {
    QString text = problems;
    // Line ends are unified first, so that one chop removes a whole final line end: "a\r\nb\r\n"
    // becomes "a\nb", with no empty last line.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (text.endsWith(u'\n')) text.chop(1);
    probList_->setPlainText(text);
}

void IndexProblemsWindow::showModal(QWidget* owner, const QString& problems) {
    IndexProblemsWindow window(owner);
    window.setProblems(problems);
    window.exec();
}

}  // namespace brindle
