#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace brindle::test {

// A file manager on the session bus that answers ShowItems by writing the items it was asked
// to show, one a line, into a record file. Runs in a process of its own
// (desktop_tests --stand-in-file-manager RECORD), as a real file manager would.
class StandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    explicit StandInFileManager(QString record) : record_(std::move(record)) {}

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);

private:
    QString record_;
};

// Registers the stand-in on the session bus and runs until killed; returns the exit status.
int runStandInFileManager(const QString& record);

}  // namespace brindle::test
