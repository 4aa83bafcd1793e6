#pragma once

#include <QHBoxLayout>
#include <QPushButton>

namespace brindle {

// A row that holds button alone, in its middle: the one button of the small windows.
inline QHBoxLayout* centredButtonRow(QPushButton* button) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(button);
    row->addStretch();
    return row;
}

}  // namespace brindle
