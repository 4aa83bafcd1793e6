#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace brindle {

// The index problems window, captioned "Results": the entries that indexing failed to list, one
// a line, in ProbList, and the button close, which hides the window and so ends its modal
// showing.
class IndexProblemsWindow : public QDialog {
    Q_OBJECT
public:
    explicit IndexProblemsWindow(QWidget* owner = nullptr);

    static QString caption() { return QStringLiteral("Results"); }

    void setProblems(const QString& problems);
    QPlainTextEdit* probList() const { return probList_; }
    QPushButton* closeButton() const { return close_; }

    // Loads the window with problems, shows it modally over owner and discards it once closed.
    static void showModal(QWidget* owner, const QString& problems);

private:
    QPlainTextEdit* probList_;
    QPushButton* close_;
};

}  // namespace brindle
