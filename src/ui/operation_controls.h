#pragma once

#include <QPointer>
#include <vector>

class QAction;
class QObject;
class QWidget;

namespace brindle {

// The controls that start a rescan, a download or an unpack (menu items with their shortcuts,
// buttons). Each of these operations yields to the event loop while it runs, where a click could
// start another inside it: while any of them runs, every control that would start one is
// disabled, and once the last has ended, however it ended, each gets back the state it would
// have had without them. A search may run beside them and is no business of this.
class OperationControls {
public:
    void add(QAction* item);
    void add(QWidget* control);

    // Whether control is enabled once no operation runs: at once when none does.
    void setEnabled(QObject* control, bool enabled);

    bool running() const { return running_ > 0; }

    // Held for the length of one operation.
    class Running {
    public:
        explicit Running(OperationControls& controls);
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        OperationControls& controls_;
    };

private:
    struct Control {
        QPointer<QObject> object;
        bool enabled = true;  // the state to give back
    };
    static bool isEnabled(const QObject* object);
    static void apply(QObject* object, bool enabled);

    std::vector<Control> controls_;
    int running_ = 0;
};

}  // namespace brindle
