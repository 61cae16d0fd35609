/*
 * Opens databases through a module loaded on first use, and turns both ways of failing, no module
 * or no database, into std::runtime_error.
 */
#include "platform/local_database.h"

#include "platform/module_loader.h"

#include <stdexcept>

std::unique_ptr<LocalDatabase> LocalDatabase::openSqlite(const QString &path, const QString &connectionName)
{
    struct Loaded {
        LocalDatabaseModule *module = nullptr;
        QString why;
    };
    // Runs once per process; after a failed load, each later open throws with the same reason.
    static const Loaded loaded = [] {
        Loaded l;
        l.module = vornLoadModule<LocalDatabaseModule>(QStringLiteral("vorn_sql"), &l.why);
        return l;
    }();
    if (!loaded.module)
        throw std::runtime_error(QString(QStringLiteral("数据库模块无法加载：") + loaded.why).toStdString());
    QString error;
    std::unique_ptr<LocalDatabase> db(loaded.module->open(path, connectionName, &error));
    if (!db)
        throw std::runtime_error(error.toStdString());
    return db;
}
