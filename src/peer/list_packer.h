#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

namespace brindle {

// One listing to pack into the archive that peers are sent.
struct PackJob {
    QString listing;
    QString archive;
};

// Packs listings into their archives on a thread of its own, so that turning sharing on does not
// freeze the window while large listings are compressed. Each archive is put in place in one
// step (packListing), so a peer asking meanwhile gets the old archive whole, or none.
class ListPacker : public QObject {
public:
    explicit ListPacker(QObject* parent = nullptr);
    // Lets a pack under way finish its current listing, and waits for it.
    ~ListPacker() override;

    // Packs the jobs in order; a call while packing runs after the packing under way.
    void pack(QList<PackJob> jobs);
    bool busy() const { return thread_ != nullptr; }

    // The jobs whose archive is missing or older than its listing: what needs packing.
    static QList<PackJob> outdated(const QList<PackJob>& jobs);

    // All packing asked for so far is done; a sentence for each archive that failed.
    std::function<void(const QStringList& problems)> onFinished;

private:
    void startNext();

    QList<PackJob> waiting_;
    QThread* thread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
    QStringList problems_;
};

}  // namespace brindle
