#include "ui/window_shortcuts.h"

#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QWidget>

namespace brindle {

namespace {

// A text box accepts the shortcut override of the keys it handles itself, which keeps the
// shortcut from firing; this filter answers the override first, leaving the key to the window.
class ShortcutPriority : public QObject {
public:
    ShortcutPriority(const QList<QAction*>& actions, QObject* parent)
        : QObject(parent), actions_(actions) {}

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ShortcutOverride) return QObject::eventFilter(watched, event);
        const QKeySequence pressed(static_cast<QKeyEvent*>(event)->keyCombination());
        for (const QAction* action : actions_) {
            if (action->isEnabled() && action->shortcuts().contains(pressed)) {
                event->ignore();
                return true;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<QAction*> actions_;
};

}  // namespace

void giveShortcutsPriority(QWidget* box, const QList<QAction*>& actions) {
    box->installEventFilter(new ShortcutPriority(actions, box));
}

}  // namespace brindle
