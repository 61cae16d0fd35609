// The network module as a build for an earlier version of its interface left it. The loader must
// refuse it from its plug-in id alone, without loading it.
#include <QObject>

class StaleNetModule final : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "com.quorvel.pos.NetBackend/0")
};

#include "stale_module.moc"
