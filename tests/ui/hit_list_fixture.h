#pragma once

#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/app_state.h"
#include "platform/code_page.h"
#include "platform/locale_format.h"
#include "platform/settings_store.h"
#include "support/scratch_files.h"
#include "support/scripted_dialogs.h"
#include "ui/search_form.h"

namespace brindle::test {

// A main window whose hit list holds rows put there directly, and real files for them in a
// temporary folder. The location "Music" is the folder <root>/music.
class HitListFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        state.LocalLocations.rows.append({QStringLiteral("Music"), music()});
        form = std::make_unique<SearchForm>(state, dialogs, locale, settings);
    }

    QString music() const { return root.filePath(QStringLiteral("music")); }

    // A file in the location's folder, and its hit as the last row of the list.
    void addFileAndHit(const QString& name, const QString& volume = QStringLiteral("Music")) {
        ASSERT_TRUE(writeBytes(music() + u'/' + name, "x"));
        addHit(volume, music() + u'/', name);
    }
    void addHit(const QString& volume, const QString& folder, const QString& name,
                std::int64_t size = 1) {
        const CodePage& page = CodePage::defaultPage();
        HitModel& model = form->hitModel();
        model.directory(page.fromUnicode(volume).toStdString(),
                        page.fromUnicode(folder).toStdString(), HitSource::Local, page);
        const QByteArray bytes = page.fromUnicode(name);
        Hit hit;
        hit.score = 100;
        hit.name = std::string_view(bytes.constData(), bytes.size());
        hit.size = size;
        model.hit(hit);
        model.flush();
    }
    void select(int row) {
        QTableView* list = form->hitList();
        list->selectionModel()->select(
            list->model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        list->setCurrentIndex(list->model()->index(row, 0));
    }
    void rightClick(int row) {
        QTest::mouseClick(form->hitList()->viewport(), Qt::RightButton, {}, rowCentre(row));
    }
    // Where row shows in the list's viewport.
    QPoint rowCentre(int row) const {
        return form->hitList()->visualRect(form->hitList()->model()->index(row, 3)).center();
    }

    QTemporaryDir root;
    SettingsStore settings{root.filePath(QStringLiteral("config"))};
    AppState state;
    ScriptedDialogs dialogs;
    Locale locale = Locale::usEnglish();
    std::unique_ptr<SearchForm> form;
};

}  // namespace brindle::test
