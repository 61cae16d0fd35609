#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <memory>

// A local SQLite file. Qt SQL and its driver live in a module of their own, loaded when the first
// database opens, so the till's first screen is up before any of it is loaded.
class LocalDatabase {
public:
    struct Result {
        QList<QVariantList> rows;
        QVariant lastInsertId;
    };

    virtual ~LocalDatabase() = default;

    // Runs one statement with its values bound in order; the rows it returns, all read. Throws
    // std::runtime_error with the database's message when it fails.
    virtual Result run(const QString &sql, const QVariantList &values = {}) = 0;

    // Runs one statement once for each row of values, prepared once: a bulk insert without the
    // cost of preparing and binding a statement per row. Throws as run does, at the first failure.
    virtual void runEach(const QString &sql, const QList<QVariantList> &rows)
    {
        for (const QVariantList &values : rows)
            run(sql, values);
    }

    // Opens the file (its folder is made when missing) under a connection name unique in this
    // process. Throws std::runtime_error when it cannot be opened or the module cannot be loaded.
    static std::unique_ptr<LocalDatabase> openSqlite(const QString &path, const QString &connectionName);
};

// What the SQL module exports. Its plug-in id carries the version of this interface and of
// LocalDatabase: raise it with any change to them, so that a module built before is refused.
class LocalDatabaseModule {
public:
    virtual ~LocalDatabaseModule() = default;
    // As LocalDatabase::openSqlite, but null with the database's message in *error.
    virtual LocalDatabase *open(const QString &path, const QString &connectionName, QString *error) = 0;
};
#define LocalDatabaseModule_iid "com.quorvel.pos.LocalDatabase/1"
Q_DECLARE_INTERFACE(LocalDatabaseModule, LocalDatabaseModule_iid)
