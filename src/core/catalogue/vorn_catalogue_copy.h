#pragma once

#include "core/util/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class CatalogueWriter;
struct CatalogueTally;
class LocalDatabase;
class QThread;
class VornApiClient;
class VornClock;
class VornClockTimer;
class VornSession;
struct VornScanHit;

// How one copy went.
struct CatalogueCopyReport {
    bool ok = false;
    // Why the copy failed; the previous copy stays in use.
    QString error;
    int products = 0;
    int customers = 0;
    // Product rows of the wrong shape, left out of the copy.
    int skipped = 0;
    // Member rows of the wrong shape, left out the same way.
    int skippedCustomers = 0;
    // The server could not be reached: the copy is made again when it answers.
    bool unanswered = false;
    // The store or the server address changed while copying: nothing was kept, a new copy follows.
    bool aborted = false;
};

struct CatalogueProductQuery {
    QString search;
    std::optional<qint64> categoryId;
    int limit = 60;
};

// The store's catalogue on the till's disk, for selling while the server cannot answer: products with
// their variant and case codes, categories, active combos and members. A copy is built beside the one
// in use and replaces it in one transaction only when complete; it belongs to one server address and
// one store and answers nothing for another. Pages are written by a thread of its own with its own
// connection, while the next page is on its way: a copy never holds the screen.
class VornCatalogueCopy final : public QObject {
    Q_OBJECT
public:
    static inline const QString kFileName = QStringLiteral("pos_catalogue.db");
    static constexpr int kSchemaVersion = 2;
    static constexpr int kProductPage = 200;
    static constexpr int kComboPage = 50;
    static constexpr int kCustomerPage = 100;
    // Copied again this often while signed in, and after the server answers again.
    static constexpr std::chrono::minutes kInterval{15};
    // After a sign-in the home screen's own loads go first.
    static constexpr std::chrono::seconds kFirstCopyDelay{3};

    explicit VornCatalogueCopy(QString path = {}, QObject *parent = nullptr);
    ~VornCatalogueCopy() override;

    static QString defaultPath();

    // Copies the catalogue of the client's store at its address. Never throws; on failure the copy in
    // use is untouched.
    QCoro::Task<CatalogueCopyReport> copyFrom(VornApiClient *api);
    bool copying() const { return _copying; }

    // Copies after each sign-in, store or server switch, every kInterval and when the client hears
    // the server again after an outage, one at a time and never in the way of a screen. A switch
    // during a copy stops it and starts again.
    void follow(VornApiClient *api, VornSession *session, VornClock *clock = nullptr);
    void requestCopy();

    // The copy's time when it belongs to this address and store; nothing otherwise.
    std::optional<QDateTime> copiedAt(const QString &baseUrl, std::optional<qint64> storeId);
    std::optional<QDateTime> copiedAt();

    // Reads of the copy in use, in the shapes the server answers. All empty when there is no copy.
    QList<Json> products(const CatalogueProductQuery &query);
    QList<Json> categories();
    QList<Json> combos();
    QList<Json> customers(const QString &search, int limit);
    // The product a code names. Of two products sharing a code the lower id answers (and a line is
    // logged).
    std::optional<VornScanHit> byCode(const QString &code);

    // Caps the file's size, as a full disk would.
    void setMaxBytesForTest(qint64 bytes);

Q_SIGNALS:
    // A new copy is in use.
    void changed();
    // A followed copy failed for a reason the cashier should hear (a full disk, a refusal); the same
    // reason is told once, until a copy succeeds again. An outage or a switch is no such reason.
    void copyFailed(const QString &message);

private:
    // The rows of one of the active set's ordered tables, as stored.
    QList<Json> _orderedRows(const QString &table);
    struct Identity;
    struct Run;
    struct Pages;
    LocalDatabase &_database();
    QString _activeSet();
    std::optional<Identity> _identity();
    // Runs work in one transaction on the writer's thread; the failure's text, if any.
    QCoro::Task<std::optional<QString>> _write(std::function<void(LocalDatabase &, CatalogueTally &)> work);
    // Posts work to the writer's thread without waiting for it.
    void _post(std::function<void(CatalogueWriter &)> work);
    QCoro::Task<> _copy(Run &run);
    static QList<Pages> _lists();
    // Fetches every page of the lists in order, each handed to the writer as the next one is fetched.
    QCoro::Task<> _pages(Run &run, QList<Pages> lists);
    // Waits for the writer's last work of the run; false (and the run failed) when it failed.
    static QCoro::Task<bool> _settle(Run &run);
    QCoro::Task<> _copyNow();

    QString _path;
    QString _connectionName;
    std::unique_ptr<LocalDatabase> _db;
    QThread *_thread = nullptr;
    CatalogueWriter *_writer = nullptr;
    bool _copying = false;
    bool _again = false;
    VornApiClient *_api = nullptr;
    VornSession *_session = nullptr;
    VornClock *_clock = nullptr;
    VornClockTimer *_timer = nullptr;
    VornClockTimer *_soon = nullptr;
    QString _followedKey;
    QString _toldFailure;
    QList<QMetaObject::Connection> _following;
};
