/*
 * Splits the stored command text afresh on each call, by QProcess's quoting rules, either to label
 * the menu item or to launch the player.
 */
#include "actions/enqueue_command.h"

#include <QFileInfo>
#include <QProcess>
#include <QStringList>

#include "platform/media_players.h"

namespace brindle {

QString EnqueueCommand::caption(const QString& commandText) {
    const QStringList args = QProcess::splitCommand(commandText);
    if (args.isEmpty()) return hit_action_text::kNoPlayer.toString();
    const QString program = QFileInfo(args.first()).fileName();
    QString name = program;
    // An unlisted program keeps its bare file name: "/opt/foo --add" gives "Enqueue (foo)".
    for (const MediaPlayer& player : kKnownMediaPlayers) {
        if (program == player.program) name = player.name.toString();
    }
    return QStringLiteral("Enqueue (%1)").arg(name);
}

bool EnqueueCommand::start(const QString& commandText, const QString& path) {
    QStringList args = QProcess::splitCommand(commandText);
    if (args.isEmpty()) return false;
    const QString program = args.takeFirst();
    // Added after the split, so blanks or quotes in path cannot break it into several arguments.
    args.append(path);
    return QProcess::startDetached(program, args);
}

}  // namespace brindle
