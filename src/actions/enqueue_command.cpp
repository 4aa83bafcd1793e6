#include "actions/enqueue_command.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace brindle {

namespace {

// Players that add a file to their play list instead of playing it at once, in the order they
// are looked for, with the option that does it.
struct KnownPlayer {
    const char* program;
    const char* options;
    const char* name;
};
constexpr KnownPlayer kKnownPlayers[] = {
    {"audacious", "-e", "Audacious"},
    {"vlc", "--one-instance --playlist-enqueue", "VLC"},
    {"strawberry", "-a", "Strawberry"},
    {"clementine", "-a", "Clementine"},
    {"qmmp", "-e", "Qmmp"},
    {"deadbeef", "--queue", "DeaDBeeF"},
    {"rhythmbox-client", "--enqueue", "Rhythmbox"},
    {"smplayer", "-add-to-playlist", "SMPlayer"},
};

}  // namespace

QString EnqueueCommand::defaultText() {
    for (const KnownPlayer& player : kKnownPlayers) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(player.program)).isEmpty())
            return QString::fromLatin1(player.program) + u' ' + QString::fromLatin1(player.options);
    }
    return {};
}

QString EnqueueCommand::caption(const QString& commandText) {
    const QStringList args = QProcess::splitCommand(commandText);
    if (args.isEmpty()) return hit_action_text::kNoPlayer.toString();
    const QString program = QFileInfo(args.first()).fileName();
    QString name = program;
    for (const KnownPlayer& player : kKnownPlayers) {
        if (program == QLatin1StringView(player.program)) name = QString::fromLatin1(player.name);
    }
    return QStringLiteral("Enqueue (%1)").arg(name);
}

bool EnqueueCommand::start(const QString& commandText, const QString& path) {
    QStringList args = QProcess::splitCommand(commandText);
    if (args.isEmpty()) return false;
    const QString program = args.takeFirst();
    args.append(path);
    return QProcess::startDetached(program, args);
}

}  // namespace brindle
