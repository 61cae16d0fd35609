/*
 * Opens a database through a function resolved from the SQL module, and turns both a failed load
 * and a failed open into exceptions.
 */
#include "platform/local_database.h"

#include "platform/module_loader.h"

#include <stdexcept>

std::unique_ptr<LocalDatabase> LocalDatabase::openSqlite(const QString &path, const QString &connectionName)
{
    struct Loaded {
        LocalDatabaseOpener open = nullptr;
        QString why;
    };
    // Initialised once per process, so a failed load is remembered with its reason and later calls
    // throw it again without retrying.
    static const Loaded loaded = [] {
        Loaded l;
        l.open = reinterpret_cast<LocalDatabaseOpener>(
            vornResolveModule(QStringLiteral("vorn_sql"), "vorn_sql_open", &l.why));
        return l;
    }();
    if (!loaded.open)
        throw std::runtime_error(QString(QStringLiteral("数据库模块无法加载：") + loaded.why).toStdString());
    QString error;
    std::unique_ptr<LocalDatabase> db(loaded.open(path, connectionName, &error));
    if (!db)
        throw std::runtime_error(error.toStdString());
    return db;
}
