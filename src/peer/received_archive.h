#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace brindle {

class SendQueue;

// The list name of the "GetList" request in flight (the queue's entry at QueueHead); nothing
// when that entry is not one.
std::optional<QString> requestedListName(const SendQueue& queue);

// Where the zip archive that starts at bytes[0] ends: just past its end-of-central-directory
// record and comment, found by the record's signature and checked against the central
// directory's place that it gives (zip64 too). Nothing while those bytes have not all arrived.
// scanFrom carries the search along between calls on a growing buffer (start it at 0): the
// positions before it have been ruled out.
std::optional<qsizetype> zipArchiveEnd(QByteArrayView bytes, qsizetype& scanFrom);

// Gathers the archives a serving peer sends from the arrivals of the requesting peer. Nothing
// frames an archive: it starts after its announcement ("List: NAME.zip", with NAME as it was
// asked for, often in the same arrival) and ends where the zip's own end record says, which
// may be in the middle of an arrival that goes on with the next announcement.
class ArchiveCollector {
public:
    // An archive that grows beyond this is dropped.
    static constexpr qsizetype kMaxArchive = qsizetype(1) << 30;

    std::function<void(const QString& name, const QByteArray& archive)> onArchive;
    // An announced archive whose end never came: another announcement arrived first, or it grew
    // too large. Also called by finish() for the one still open.
    std::function<void(const QString& name)> onIncomplete;

    // Every arrival, in order, with the name of the request in flight when it arrived.
    void arrival(QByteArrayView data, const std::optional<QString>& requested);
    // The dialogue is over: an archive still open is incomplete.
    void finish();

private:
    void drop();

    bool open_ = false;
    QString name_;  // the announced archive name: NAME.zip
    QByteArray bytes_;
    qsizetype scanFrom_ = 0;
};

}  // namespace brindle
