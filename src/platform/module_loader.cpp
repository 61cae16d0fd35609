#include "platform/module_loader.h"

#include "platform/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

namespace {

// The folder this library was loaded from: the modules are built and installed beside it.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&vornResolveModule), &info) && info.dli_fname)
        return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).absolutePath();
    return QCoreApplication::applicationDirPath();
}

} // namespace

QFunctionPointer vornResolveModule(const QString &module, const char *symbol, QString *why)
{
    QLibrary library(QDir(ownFolder()).filePath(module));
    const QFunctionPointer resolved = library.resolve(symbol);
    if (!resolved) {
        qCWarning(lcVorn).noquote() << "[Module]" << module << "unavailable:" << library.errorString();
        if (why)
            *why = library.errorString();
    }
    return resolved;
}
