#pragma once
// The start-up benchmark's probe, shared by the two programs it starts: once a widget of the
// given class has been painted the first time, it writes "frame <VmRSS in kB> <shared objects
// mapped>" and a line per shared object, then ends the process at once (no tear-down to time).
#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

class FirstFrameProbe final : public QObject {
public:
    explicit FirstFrameProbe(const char *className)
        : QObject(qApp)
        , _className(className)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !_seen && watched->isWidgetType() && watched->inherits(_className)) {
            _seen = true;
            // Reported once this paint has gone to the window, on the next turn of the loop.
            QTimer::singleShot(0, this, [] { report(); });
        }
        return false;
    }

private:
    static void report()
    {
        qint64 rssKb = 0;
        QFile status(QStringLiteral("/proc/self/status"));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:"))
                    rssKb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
            }
        }
        QSet<QByteArray> objects;
        QFile maps(QStringLiteral("/proc/self/maps"));
        if (maps.open(QIODevice::ReadOnly)) {
            for (const QByteArray &line : maps.readAll().split('\n')) {
                const qsizetype slash = line.indexOf('/');
                if (slash >= 0 && line.contains(".so"))
                    objects.insert(line.mid(slash));
            }
        }
        std::printf("frame %lld %lld\n", rssKb, qlonglong(objects.size()));
        for (const QByteArray &o : objects)
            std::printf("so %s\n", o.constData());
        std::fflush(stdout);
        std::_Exit(0);
    }

    const char *_className;
    bool _seen = false;
};
