#pragma once

#include <QStringView>

namespace brindle {

// Media players that add a file to their play list instead of playing it at once, in the order
// they are looked for on PATH, each with the option that does it and the name its menu item
// shows.
struct MediaPlayer {
    QStringView program;
    QStringView enqueueOptions;
    QStringView name;
};

inline constexpr MediaPlayer kKnownMediaPlayers[] = {
    {u"audacious", u"-e", u"Audacious"},
    {u"vlc", u"--one-instance --playlist-enqueue", u"VLC"},
    {u"strawberry", u"-a", u"Strawberry"},
    {u"clementine", u"-a", u"Clementine"},
    {u"qmmp", u"-e", u"Qmmp"},
    {u"deadbeef", u"--queue", u"DeaDBeeF"},
    {u"rhythmbox-client", u"--enqueue", u"Rhythmbox"},
    {u"smplayer", u"-add-to-playlist", u"SMPlayer"},
};

}  // namespace brindle
