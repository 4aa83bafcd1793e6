#pragma once

#include <QString>
#include <QStringView>

namespace brindle {

namespace hit_action_text {
inline constexpr QStringView kNoPlayer = u"Enqueue (no media player found)";
}  // namespace hit_action_text

// The media player command that enqueues a file: program and options, the file's path appended
// as one more argument. Stored as one text, quoted where an argument holds blanks; its default is
// the settings table's.
struct EnqueueCommand {
    // The caption of the menu item: "Enqueue (NAME)" with the player's name, or the text for
    // no player when the command is empty.
    static QString caption(const QString& commandText);
    // Starts the command with path appended, detached and without a shell. False when it could
    // not be started (empty command, program not found).
    static bool start(const QString& commandText, const QString& path);
};

}  // namespace brindle
