#include "pos/screens/app/desktop_window_manager.h"

#include "core/util/async.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// The manager as one window's app logic sees it.
class WindowView final : public WindowManager {
public:
    WindowView(DesktopWindowManager *hub, QString windowId)
        : _hub(hub)
        , _id(std::move(windowId))
    {
    }

    QCoro::Task<WindowController> currentController() override { co_return _need()->controllerOf(_id); }

    QCoro::Task<WindowController> createWindow(QString argumentsText, bool hiddenAtLaunch) override
    {
        // The window and its app logic are made on a turn of their own, as a native manager does.
        co_await vasync::nextTurn();
        DesktopWindowManager *hub = _need();
        co_return hub->controllerOf(hub->create(argumentsText, hiddenAtLaunch));
    }

    QCoro::Task<> show(QString windowId) override
    {
        _need()->show(windowId);
        co_return;
    }

    QCoro::Task<QString> invokeMethod(QString windowId, QString method, QString argumentsJson) override
    {
        QPointer<DesktopWindowManager> hub = _need();
        auto delivering = hub->deliver(windowId, method, argumentsJson);
        QString answer = co_await std::move(delivering);
        co_return answer;
    }

    void setMethodHandler(WindowMethodHandler handler) override
    {
        if (_hub)
            _hub->setHandler(_id, std::move(handler));
    }

    QCoro::Task<QList<WindowController>> allWindows() override
    {
        DesktopWindowManager *hub = _need();
        QList<WindowController> all;
        for (const QString &id : hub->windowIds())
            all << hub->controllerOf(id);
        co_return all;
    }

private:
    DesktopWindowManager *_need() const
    {
        if (!_hub)
            throw WindowManagerError("the multi-window manager is gone");
        return _hub;
    }

    QPointer<DesktopWindowManager> _hub;
    QString _id;
};

} // namespace

DesktopWindowManager::DesktopWindowManager(QObject *parent)
    : QObject(parent)
{
    if (qGuiApp)
        connect(qGuiApp, &QGuiApplication::screenRemoved, this, &DesktopWindowManager::onScreenRemoved);
}

DesktopWindowManager::~DesktopWindowManager()
{
    closeSecondaryWindows();
}

std::shared_ptr<WindowManager> DesktopWindowManager::attachMain(QWidget *window)
{
    _entries.insert(kMainWindowId, Entry{window, {}});
    window->installEventFilter(this);
    return viewFor(kMainWindowId);
}

std::shared_ptr<WindowManager> DesktopWindowManager::viewFor(const QString &windowId)
{
    return std::make_shared<WindowView>(this, windowId);
}

QWidget *DesktopWindowManager::window(const QString &windowId) const
{
    return _entries.value(windowId).window;
}

QStringList DesktopWindowManager::windowIds() const
{
    QStringList ids;
    for (auto it = _entries.cbegin(); it != _entries.cend(); ++it) {
        if (it->window)
            ids << it.key();
    }
    // The main window first, then the others in the order they were made.
    std::sort(ids.begin(), ids.end(), [](const QString &a, const QString &b) { return a.toInt() < b.toInt(); });
    return ids;
}

WindowController DesktopWindowManager::controllerOf(const QString &windowId) const
{
    const Entry entry = _entries.value(windowId);
    if (!entry.window)
        throw WindowManagerError(("no window " + windowId.toStdString()));
    return {windowId, entry.window.data()};
}

QString DesktopWindowManager::create(const QString &argumentsText, bool hiddenAtLaunch)
{
    if (!_launcher)
        throw WindowManagerError("no app logic to start in a new window");
    const QString id = QString::number(_nextId++);
    auto *window = new QMainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The cashier keeps the keyboard: the window is shown without being activated and never
    // takes focus, so scanner input and typing stay with the till.
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    window->setFocusPolicy(Qt::NoFocus);
    window->resize(960, 600);
    _entries.insert(id, Entry{window, {}});
    window->installEventFilter(this);
    connect(window, &QObject::destroyed, this, [this, id] { _entries.remove(id); });
    _launcher(window, {QStringLiteral("multi_window"), id, argumentsText}, viewFor(id));
    if (!hiddenAtLaunch)
        show(id);
    return id;
}

void DesktopWindowManager::show(const QString &windowId)
{
    QWidget *w = window(windowId);
    if (!w)
        throw WindowManagerError(("no window " + windowId.toStdString()));
    w->show();
    if (windowId != kMainWindowId)
        w->raise();
}

QCoro::Task<QString> DesktopWindowManager::deliver(QString windowId, QString method, QString argumentsJson)
{
    QPointer<DesktopWindowManager> self(this);
    // Through the event loop: the caller's code runs on before the other window sees anything.
    co_await vasync::nextTurn();
    if (!self)
        throw WindowManagerError("the multi-window manager is gone");
    const Entry entry = _entries.value(windowId);
    if (!entry.window)
        throw WindowManagerError(("no window " + windowId.toStdString()));
    QString answer;
    if (entry.handler)
        answer = entry.handler(method, argumentsJson);
    // A close request closes a secondary window; the main window belongs to the cashier.
    if (self && method == QLatin1String("window_close") && windowId != kMainWindowId) {
        if (QWidget *w = window(windowId))
            w->close();
    }
    co_return answer;
}

void DesktopWindowManager::setHandler(const QString &windowId, WindowMethodHandler handler)
{
    auto it = _entries.find(windowId);
    if (it != _entries.end())
        it->handler = std::move(handler);
}

void DesktopWindowManager::onScreenRemoved(QScreen *screen)
{
    for (const QString &id : windowIds()) {
        QWidget *w = window(id);
        if (id != kMainWindowId && w && w->screen() == screen)
            w->close();
    }
}

void DesktopWindowManager::closeSecondaryWindows()
{
    for (const QString &id : windowIds()) {
        if (id == kMainWindowId)
            continue;
        if (QWidget *w = window(id))
            w->close();
    }
}

bool DesktopWindowManager::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::WindowActivate && watched != window(kMainWindowId)) {
        // Where the platform activates a window whatever its flags say, the keyboard goes straight
        // back to the till: scanner input must never land in the customer window.
        QPointer<QWidget> main = window(kMainWindowId);
        QMetaObject::invokeMethod(
            this,
            [main] {
                if (main && main->isVisible())
                    main->activateWindow();
            },
            Qt::QueuedConnection);
        return QObject::eventFilter(watched, event);
    }
    if (event->type() != QEvent::Close)
        return QObject::eventFilter(watched, event);
    if (watched == window(kMainWindowId)) {
        // Closing the till closes the customer window with it, so the program quits.
        closeSecondaryWindows();
    } else {
        // A closing window is gone for its callers at once, not only once it is deleted.
        for (auto it = _entries.begin(); it != _entries.end(); ++it) {
            if (it->window == watched) {
                _entries.erase(it);
                break;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}
