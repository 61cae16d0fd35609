#include "platform/module_loader.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QPluginLoader>

#include <dlfcn.h>

namespace {

// The folder of the code that carries this loader: App's library, or the till's own program.
QString ownFolder()
{
    Dl_info info{};
    const auto self = static_cast<QObject *(*)(const QString &, const char *, QString *)>(&vornLoadModule);
    if (dladdr(reinterpret_cast<void *>(self), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

// Beside that code first, as installed; then where this build writes the modules, for a program
// run from the build tree.
QStringList moduleFolders()
{
    QStringList folders{ownFolder()};
#ifdef VORN_MODULE_BUILD_DIR
    folders << QStringLiteral(VORN_MODULE_BUILD_DIR);
#endif
    folders.removeDuplicates();
    return folders;
}

// The module's file in the first folder that has it; empty when none does.
QString findModule(const QString &module, const QStringList &folders)
{
    for (const QString &folder : folders) {
        for (const QString &name : {QString(module + QStringLiteral(".so")), module}) {
            const QFileInfo candidate(QDir(folder).filePath(name));
            if (candidate.isFile())
                return candidate.absoluteFilePath();
        }
    }
    return {};
}

// Why the module cannot be used; empty when its interface object was made.
QString load(const QString &module, const char *interfaceId, QObject **made)
{
    const QStringList folders = moduleFolders();
    const QString path = findModule(module, folders);
    if (path.isEmpty())
        return QStringLiteral("no such module in ") + folders.join(QStringLiteral(", "));
    QPluginLoader loader(path);
    // Read from the file without loading it, so a library built for another interface never runs.
    const QJsonObject metaData = loader.metaData();
    if (metaData.isEmpty())
        return loader.errorString();
    const QString wanted = QLatin1String(interfaceId);
    const QString built = metaData.value(QLatin1String("IID")).toString();
    if (built != wanted) {
        return path + QStringLiteral(" is built for interface ") + built + QStringLiteral(", this program needs ") +
               wanted + QStringLiteral(": not loaded");
    }
    QObject *instance = loader.instance();
    if (!instance)
        return loader.errorString();
    if (!instance->qt_metacast(interfaceId))
        return path + QStringLiteral(" names interface ") + wanted + QStringLiteral(" but does not implement it");
    *made = instance;
    return {};
}

} // namespace

QObject *vornLoadModule(const QString &module, const char *interfaceId, QString *why)
{
    QObject *made = nullptr;
    const QString problem = load(module, interfaceId, &made);
    if (!made) {
        qCWarning(lcVorn).noquote() << "[Module]" << module << "unavailable:" << problem;
        if (why)
            *why = problem;
    }
    return made;
}
