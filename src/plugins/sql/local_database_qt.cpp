// The SQL module: Qt SQL's SQLite driver behind the till's own database interface.
#include "platform/local_database.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <stdexcept>

namespace {

class QtLocalDatabase final : public LocalDatabase {
public:
    QtLocalDatabase(QSqlDatabase db, QString connectionName)
        : _db(std::move(db))
        , _connectionName(std::move(connectionName))
    {
    }

    // The order matters: Qt wants no QSqlDatabase handle left on a connection when it is removed
    // by name, so the member is emptied first.
    ~QtLocalDatabase() override
    {
        _db.close();
        _db = QSqlDatabase();
        QSqlDatabase::removeDatabase(_connectionName);
    }

    // Values bind by position, in list order. A failed prepare or exec throws with the driver's
    // text; otherwise all rows are copied out before the query ends.
    Result run(const QString &sql, const QVariantList &values) override
    {
        QSqlQuery q(_db);
        // Rows are read once, front to back, so Qt need not cache them.
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
        Result result;
        // Zero for a statement that returns no rows, such as an INSERT; the loop is then skipped
        // and the rows stay empty.
        const int columns = q.record().count();
        while (q.next()) {
            QVariantList row;
            row.reserve(columns);
            for (int i = 0; i < columns; ++i)
                row << q.value(i);
            result.rows << std::move(row);
        }
        result.lastInsertId = q.lastInsertId();
        return result;
    }

    // Prepares once and executes per row. It opens no transaction itself: if the third row fails,
    // it throws with the first two already executed, so a caller needing all or nothing must wrap
    // the call.
    void runEach(const QString &sql, const QList<QVariantList> &rows) override
    {
        if (rows.isEmpty())
            return;
        QSqlQuery q(_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        for (const QVariantList &values : rows) {
            // Binding by index replaces the previous row's value at that placeholder, so each row
            // should carry a value for every one.
            for (qsizetype i = 0; i < values.size(); ++i)
                q.bindValue(int(i), values[i]);
            if (!q.exec())
                throw std::runtime_error(q.lastError().text().toStdString());
        }
    }

private:
    QSqlDatabase _db;
    QString _connectionName;
};

} // namespace

class QtLocalDatabaseModule final : public QObject, public LocalDatabaseModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID LocalDatabaseModule_iid)
    Q_INTERFACES(LocalDatabaseModule)

public:
    LocalDatabase *open(const QString &path, const QString &connectionName, QString *error) override
    {
        // SQLite creates a missing database file but not its directory.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        db.setDatabaseName(path);
        if (!db.open()) {
            *error = db.lastError().text();
            // Let go of the handle before removing the name, as in the destructor; the error text
            // has been taken by then.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(connectionName);
            return nullptr;
        }
        // The connection name goes along because the destructor needs it to unregister the
        // connection. The object has no parent, so the caller must delete it.
        return new QtLocalDatabase(std::move(db), connectionName);
    }
};

#include "local_database_qt.moc"
