#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QChar>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/date_time.h"

namespace brindle {

// The wire format of the peer list exchange. One TCP connection carries one dialogue: the
// requesting peer sends "Connecting from: ADDRESS", "I AM: NICK DAYS", "Req List Info:" and
// one "GetList: NAME" per offered list; the serving peer answers each with exactly one of
// "OK:", its own "I AM: ", the list reply ("Lists:" CR LF, then each name and CR LF), the
// announcement "List: NAME.zip" followed by the archive's raw bytes, or "NA:".
//
// There is no framing: a message is the bytes of one send, and TCP may deliver them in pieces or
// run them together, so both ends rebuild the messages from the stream by the keywords, texts
// and lengths of the protocol itself (RequestReader, ReplyReader). Other copies of the program
// send and expect exactly these bytes, so they must not change. Texts travel in the code page,
// one byte a character, which is why the splitters work on bytes: a position in the bytes is a
// position in the text.
namespace peer_text {
inline constexpr char kConnectingFrom[] = "Connecting from";
inline constexpr char kIAm[] = "I AM";
inline constexpr char kReqListInfo[] = "Req List Info";
inline constexpr char kGetList[] = "GetList";
inline constexpr char kOk[] = "OK";
inline constexpr char kLists[] = "Lists";
inline constexpr char kList[] = "List";

inline constexpr char kOkReply[] = "OK:";
inline constexpr char kNotAvailable[] = "NA:";
inline constexpr char kReqListInfoMessage[] = "Req List Info:";
}  // namespace peer_text

inline constexpr quint16 kDefaultPeerPort = 6060;

// Texts as they travel: in the code page, one byte a character.
QByteArray toWire(const QString& text);
QString fromWire(QByteArrayView bytes);

// JoinDate as days since 30 December 1899, the time of day as the fraction, in the general
// numeric form: up to 15 significant digits, never an exponent, no trailing zeros, and no
// decimal point when the fraction is zero. 2 January 1900 12:00 gives "3.5".
QString joinDayNumber(DateTime joinDate, QChar decimalPoint);

// Texts of the requesting peer.
QString greetingMessage(const QString& ownAddress);                   // "Connecting from: ..."
QString iAmMessage(const QString& nickName, const QString& joinDay);  // "I AM: NICK DAYS"
QString getListMessage(const QString& name);                          // "GetList: NAME"

// Texts of the serving peer.
QString listReply(const QStringList& descriptions);  // "Lists:" CR LF, each name CR LF
QString announcement(const QString& name);           // "List: NAME.zip"

// A received message as the serving peer reads it: the keyword is the text before the first
// colon (empty without one), the payload starts two bytes after that colon, skipping the one
// separator that requesting peers always send (so "GetList:CDs" asks for "Ds").
struct ServingSplit {
    QByteArrayView keyword;
    QByteArrayView payload;
};
ServingSplit splitServingSide(QByteArrayView message);

// An arrival as the requesting peer reads it: it looks for the first colon among the first 64
// bytes only, and there must be at least one byte before it. "Lists" has its payload three
// bytes after the colon (colon, CR LF), "I AM" and "List" two (colon, space).
struct RequestingSplit {
    enum class Kind { Other, Ok, IAm, Lists, List };
    Kind kind = Kind::Other;
    QByteArrayView keyword;
    QByteArrayView payload;  // empty for Ok and Other
};
inline constexpr qsizetype kRequestingPeek = 64;
RequestingSplit splitRequestingSide(QByteArrayView data);

// The names of a list reply's name text: each run up to a CR LF, empty runs included; text
// after the last CR LF is dropped (it is the start of a reply that arrived in pieces).
QList<QByteArrayView> splitListNames(QByteArrayView nameText);

}  // namespace brindle
