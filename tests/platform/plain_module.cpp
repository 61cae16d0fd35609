// A module as they were before they became plug-ins: one C symbol and no plug-in id. Left behind
// by an older installation, it must be refused, not loaded.
#include <QtGlobal>

extern "C" Q_DECL_EXPORT void *vorn_net_backend()
{
    return nullptr;
}
