#pragma once

#include "core/util/json.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

class LocalDatabase;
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
};

struct CatalogueProductQuery {
    QString search;
    std::optional<qint64> categoryId;
    int limit = 60;
};

// The store's catalogue on the till's disk, for selling while the server cannot answer: products with
// their variant and case codes, categories, active combos and members. A copy is built beside the one
// in use and replaces it in one transaction only when complete; it belongs to one server address and
// one store and answers nothing for another.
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

    // Copies after each sign-in or store switch, every kInterval, and when asked (a reconnect), one at
    // a time and never in the way of a screen.
    void follow(VornApiClient *api, VornSession *session, VornClock *clock = nullptr);
    void requestCopy();
    // What the catalogue reads saw: the server answering again after it could not starts a copy.
    void noteServer(bool answered);
    bool serverDown() const { return _serverDown; }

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
    void changed();

private:
    // The rows of one of the active set's ordered tables, as stored.
    QList<Json> _orderedRows(const QString &table);
    struct Identity;
    LocalDatabase &_database();
    QString _activeSet();
    std::optional<Identity> _identity();
    void _dropSet(const QString &set);
    void _createSet(const QString &set);
    QCoro::Task<CatalogueCopyReport> _copy(VornApiClient *api, QString set);
    QCoro::Task<> _copyNow();

    QString _path;
    QString _connectionName;
    std::unique_ptr<LocalDatabase> _db;
    bool _copying = false;
    bool _again = false;
    bool _serverDown = false;
    VornApiClient *_api = nullptr;
    VornSession *_session = nullptr;
    VornClockTimer *_timer = nullptr;
    VornClockTimer *_soon = nullptr;
    QString _followedKey;
};
