#include <QApplication>

#include "close_on_signals.h"
#include "core/app_state.h"
#include "core/index_keeper.h"
#include "core/startup.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "ui/qt_dialogs.h"
#include "ui/search_form.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Brindle"));
    QApplication::setDesktopFileName(QStringLiteral("brindle"));

    brindle::AppState state;
    brindle::SettingsStore settings;
    const brindle::Locale locale = brindle::Locale::fromEnvironment();
    brindle::QtDialogs dialogs;
    // Before the window, so that it outlives the window's searches that hand it listings.
    brindle::IndexKeeper indexKeeper(brindle::CodePage::defaultPage());
    // Owned here, not by the event loop: the window may close inside a running search, which
    // must unwind before the window goes.
    brindle::SearchForm form(state, dialogs, locale, settings);
    form.setIndexKeeper(&indexKeeper);
    dialogs.setOwner(&form);
    brindle::closeOnTerminationSignals(form);
    form.load(brindle::commandLineText(QApplication::arguments()));
    form.show();
    return app.exec();
}
