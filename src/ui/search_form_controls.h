#pragma once

#include <cstdint>

class QAction;
class QFrame;
class QKeySequence;
class QMenu;
class QMenuBar;
class QString;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace brindle {

class HitListView;
class HitModel;
class Locale;
struct SearchFormLayout;
struct SearchFormSize;

// The main window's controls, each at its design place in the client area, with its design name
// as object name and the window's focus order, and how they are arranged as the window and
// their texts change. The window wires them up.
struct SearchFormControls {
    QLineEdit* searchBox = nullptr;          // SearchStr
    QPushButton* findButton = nullptr;       // Find
    QLabel* counterCaptions[3] = {};         // Label1: files searched, items found, desired match
    QLabel* filesSearched = nullptr;         // lblSearched
    QLabel* itemsFound = nullptr;            // lblFound
    QLineEdit* desiredMatch = nullptr;       // DesMatch
    QPushButton* webUpdateButton = nullptr;  // WebUpdate
    QLabel* statusLine = nullptr;            // lblVer: the version, or what a long job is doing
    QFrame* menuRule = nullptr;              // MenuLine
    HitListView* hitList = nullptr;          // HitList, showing model
    QLabel* startHint = nullptr;             // StartHint, over the empty hit list

    // The counter row: the design places were made for a narrower font than desktops use
    // here, so a control that would cut its text grows to it, and the controls after it move
    // right to make room.
    void layOutCounterRow() const;
    // The resize rule's arrangement: the widths of the search box, the rule, the hit list and
    // its shared columns, and the counter row again.
    void arrange(const SearchFormLayout& layout) const;
    // The client area and the kept columns as the resize rule reads them; the window adds its
    // outer size and state.
    SearchFormSize measure() const;
    // Widens the Size column to the text of largestSize (sizes are never cut); true when it
    // grew.
    bool fitSizeColumn(std::int64_t largestSize, const Locale& locale) const;
    void placeStartHint(bool visible) const;
};

// The menu bar's File and Help menus, with their design names, captions and shortcuts.
struct SearchFormMenus {
    QMenu* fileMenu = nullptr;    // FileMenu
    QAction* addLocal = nullptr;  // AddLocal
    QAction* editOffline = nullptr;
    QAction* reScan = nullptr;
    QAction* options = nullptr;      // OptionsMenu
    QAction* quit = nullptr;         // MenuQuit
    QAction* usage = nullptr;        // HlpGen
    QAction* releaseInfo = nullptr;  // RelInfo
    QAction* about = nullptr;        // AboutMenu
};

SearchFormMenus buildSearchFormMenus(QMenuBar& bar);

// An item of menu with its design name as object name.
QAction* addMenuItem(QMenu* menu, const char* name, const char* caption,
                     const QKeySequence& shortcut);
QAction* addMenuItem(QMenu* menu, const char* name, const char* caption);

SearchFormControls buildSearchFormControls(QWidget& client, HitModel& model, const Locale& locale);

}  // namespace brindle
