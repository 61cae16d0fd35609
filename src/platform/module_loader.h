#pragma once

#include <QObject>
#include <QString>

// Loads a module built beside this program's own code (parts start-up does not need: audio, the
// keychain, the network, SQL, the QR picture) as a Qt plug-in and answers its interface object.
// The module's plug-in id must be the interface id this program was built with, version included:
// a library built for another version, or for another interface, is refused before any of its code
// runs. Null, with the reason in *why, when the module is missing, refused or cannot be loaded,
// which is also logged. A loaded module stays loaded for the rest of the run.
QObject *vornLoadModule(const QString &module, const char *interfaceId, QString *why = nullptr);

// The same for an interface declared with Q_DECLARE_INTERFACE, whose id is the one asked for.
template <class Interface>
Interface *vornLoadModule(const QString &module, QString *why = nullptr)
{
    return qobject_cast<Interface *>(vornLoadModule(module, qobject_interface_iid<Interface *>(), why));
}
