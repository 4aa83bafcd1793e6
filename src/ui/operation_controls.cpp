/*
 * Disables a registered set of controls while at least one Running object exists and gives them
 * their states back when the last one is destroyed. In between, the record in controls_ holds what
 * each control will return to.
 */
#include "ui/operation_controls.h"

#include <QAction>
#include <QWidget>

namespace brindle {

void OperationControls::add(QAction* item) { controls_.push_back({item, item->isEnabled()}); }
void OperationControls::add(QWidget* control) {
    controls_.push_back({control, control->isEnabled()});
}

bool OperationControls::isEnabled(const QObject* object) {
    if (const auto* item = qobject_cast<const QAction*>(object)) return item->isEnabled();
    if (const auto* widget = qobject_cast<const QWidget*>(object)) return widget->isEnabled();
    return false;
}

void OperationControls::apply(QObject* object, bool enabled) {
    if (auto* item = qobject_cast<QAction*>(object))
        item->setEnabled(enabled);
    else if (auto* widget = qobject_cast<QWidget*>(object))
        widget->setEnabled(enabled);
}

// During an operation only the record changes, and the last Running applies it.
void OperationControls::setEnabled(QObject* control, bool enabled) {
    for (Control& c : controls_)
        if (c.object == control) c.enabled = enabled;
    if (!running()) apply(control, enabled);
}

OperationControls::Running::Running(OperationControls& controls) : controls_(controls) {
    // Only the outermost operation records states; a nested one would record the disabled state
    // and give that back.
    if (controls_.running_++ > 0) return;
    for (Control& c : controls_.controls_) {
        if (!c.object) continue;
        c.enabled = isEnabled(c.object);
        apply(c.object, false);
    }
}

OperationControls::Running::~Running() {
    if (--controls_.running_ > 0) return;
    for (Control& c : controls_.controls_)
        if (c.object) apply(c.object, c.enabled);
}

}  // namespace brindle
