#pragma once

#include <QList>

class QAction;
class QWidget;

namespace brindle {

// Lets the window's menu shortcuts win over a text box's own use of the same keys: Ctrl+A
// adds a local folder even while a text box has the focus, where it would select all of its
// text. Select-all stays on the text box's context menu.
void giveShortcutsPriority(QWidget* box, const QList<QAction*>& actions);

}  // namespace brindle
