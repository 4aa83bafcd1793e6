/*
 * Stands in for the window during a refresh by keeping what it is told in public fields for a test
 * to read. The status text goes to a recorder of its own, apart from the window captions.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "indexing/refresh_local_lists.h"
#include "support/recording_sinks.h"

namespace brindle::test {

// The main window as a refresh drives it: captions, the status label, yields, results.
class ScriptedRefreshView : public RefreshView {
public:
    // Gives back the latest text set, so code that saves the caption and restores it later works
    // as with a real window.
    QString caption() const override { return windowCaption; }
    void setCaption(const QString& text) override {
        windowCaption = text;
        captions.append(text);
    }
    CaptionSink& status() override { return statusLabel; }
    void setDefaultPointer() override { ++defaultPointers; }
    void showResults(const QString& problems) override { results.append(problems); }
    void yieldToUi() override {
        // Counted first, so that onYield can tell from yields which one it is in.
        ++yields;
        if (onYield) onYield();
    }

    QString windowCaption = QStringLiteral("Brindle");
    QStringList captions;
    test::RecordingCaption statusLabel;
    int defaultPointers = 0;
    QStringList results;
    int yields = 0;
    std::function<void()> onYield;
};

}  // namespace brindle::test
