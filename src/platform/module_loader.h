#pragma once

#include <QFunctionPointer>
#include <QString>

// Loads a module built beside this program's own library (parts start-up does not need: audio, the
// keychain, the network, SQL, the QR picture) and resolves one symbol in it. Null, with the
// loader's reason in *why, when either fails, which is also logged. The module stays loaded for the
// rest of the run.
QFunctionPointer vornResolveModule(const QString &module, const char *symbol, QString *why = nullptr);
