#pragma once

class QLabel;
class QString;

namespace brindle {

// Shows text in the label cut in the middle with an ellipsis where it is wider than the label,
// so that both ends of a long path stay readable; the whole text is then the label's tooltip.
void setElidedText(QLabel& label, const QString& text);

}  // namespace brindle
