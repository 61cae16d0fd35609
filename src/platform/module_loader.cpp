#include "platform/module_loader.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {

// The folder of the code that carries this loader: App's library, or the till's own program.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&vornResolveModule), &info) && info.dli_fname)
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

} // namespace

QFunctionPointer vornResolveModule(const QString &module, const char *symbol, QString *why)
{
    const QStringList folders = moduleFolders();
    QString path = QDir(folders.constFirst()).filePath(module);
    for (const QString &folder : folders) {
        const QString candidate = QDir(folder).filePath(module);
        if (QFileInfo::exists(candidate) || QFileInfo::exists(candidate + QStringLiteral(".so"))) {
            path = candidate;
            break;
        }
    }
    QLibrary library(path);
    const QFunctionPointer resolved = library.resolve(symbol);
    if (!resolved) {
        qCWarning(lcVorn).noquote() << "[Module]" << module << "unavailable:" << library.errorString();
        if (why)
            *why = library.errorString();
    }
    return resolved;
}
