#include "actions/hit_actions.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QScreen>
#include <QUrl>

namespace brindle {

namespace {

constexpr auto kFileManagerService = QLatin1StringView("org.freedesktop.FileManager1");
constexpr int kFileManagerTimeoutMs = 3000;

// Whether a session bus can be there at all: asked without one, the bus library tries to start
// one of its own, which is slow and of no use here.
bool sessionBusExpected() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

bool fileManagerAnswers(QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    QDBusConnectionInterface* registry = bus.interface();
    if (!registry) return false;
    if (registry->isServiceRegistered(kFileManagerService)) return true;
    const QDBusReply<QStringList> activatable = registry->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kFileManagerService);
}

}  // namespace

HitFileKind hitFileKind(const QString& fileName) {
    // The picture endings that the preview offers, kept to those a reader is installed for: a
    // menu item for a picture that can never be shown only leads to an error.
    static const QList<QByteArray> pictures = [] {
        const QList<QByteArray> readable = QImageReader::supportedImageFormats();
        QList<QByteArray> out;
        for (const char* suffix :
             {"wmf", "emf", "bmp", "jpg", "jpeg", "gif", "png", "webp", "tif", "tiff"})
            if (readable.contains(suffix)) out.append(suffix);
        return out;
    }();
    static const QStringList audio = {QStringLiteral(".mp3"), QStringLiteral(".wav")};
    if (pictures.contains(QFileInfo(fileName).suffix().toLower().toLatin1()))
        return HitFileKind::Picture;
    if (audio.contains(fileName.right(4).toLower())) return HitFileKind::Audio;
    return HitFileKind::Other;
}

QString hitActionFailed(const QString& path) {
    return QStringLiteral("No program of this desktop could be asked to open %1.").arg(path);
}

QString enqueueFailed(const QString& commandText) {
    return QStringLiteral(
               "The media player command \"%1\" could not be started. Set the "
               "Enqueue Command in File > Options.")
        .arg(commandText);
}

bool ShellOpenFile(const QString& folder, const QString& name) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder + name));
}

bool ShellOpenFolder(const QString& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

bool ShowFileInFolder(const QString& folder, const QString& name) {
    if (sessionBusExpected()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (fileManagerAnswers(bus)) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                kFileManagerService, QStringLiteral("/org/freedesktop/FileManager1"),
                kFileManagerService, QStringLiteral("ShowItems"));
            call << QStringList{QUrl::fromLocalFile(folder + name).toString()} << QString();
            const QDBusMessage reply = bus.call(call, QDBus::Block, kFileManagerTimeoutMs);
            if (reply.type() == QDBusMessage::ReplyMessage) return true;
        }
    }
    return ShellOpenFolder(folder);
}

PreviewPicture loadPreviewPicture(const QString& path, QSize largest) {
    if (largest.isEmpty()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            largest = screen->availableSize() * screen->devicePixelRatio();
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size from the file's header, before anything is decoded; the scaling comes before
    // the rotation that autoTransform applies, so a picture stored on its side is fitted turned.
    const QSize stored = reader.size();
    if (!largest.isEmpty() && stored.isValid()) {
        const QSize bound =
            reader.transformation().testFlag(QImageIOHandler::TransformationRotate90)
                ? largest.transposed()
                : largest;
        if (stored.width() > bound.width() || stored.height() > bound.height())
            reader.setScaledSize(stored.scaled(bound, Qt::KeepAspectRatio));
    }
    PreviewPicture out;
    out.image = reader.read();
    if (out.image.isNull()) {
        out.error =
            QStringLiteral("The picture %1 cannot be shown: %2.").arg(path, reader.errorString());
    }
    return out;
}

}  // namespace brindle
