/*
 * Shows one short message as a direct child of the context's window and removes it when its timer
 * runs out. The public calls go through _show, which retires the toast already there before it
 * builds the new one. A toast watches its window for resizes and works out its place again each
 * time. The "vornLeaving" property marks a toast that is on its way out but not yet deleted.
 */
#include "ui/components/vorn_toast.h"

#include "core/util/clock.h"
#include "ui/components/vorn_dialog.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {

// Shared by the style sheet's selector and the lookups in current and _show, so they have to
// agree.
const char *kToastName = "vornToast";

// Null stands for the system clock. It is read while a toast is constructed, to create that
// toast's timer.
VornClock *toastClock = nullptr;

QColor backgroundOf(VornToast::Kind kind)
{
    switch (kind) {
    case VornToast::Kind::success: return VornFixedColors::toastSuccess();
    case VornToast::Kind::error: return VornFixedColors::toastError();
    case VornToast::Kind::warning: return VornFixedColors::toastWarning();
    case VornToast::Kind::info: return VornFixedColors::toastInfo();
    }
    // Reached only by a value outside the enum.
    return VornFixedColors::toastInfo();
}

QString iconOf(VornToast::Kind kind)
{
    switch (kind) {
    case VornToast::Kind::success: return QStringLiteral("success");
    case VornToast::Kind::error: return QStringLiteral("error");
    case VornToast::Kind::warning: return QStringLiteral("warning");
    case VornToast::Kind::info: return QStringLiteral("info");
    }
    return QStringLiteral("info");
}

} // namespace

VornToast *VornToast::success(QWidget *context, const QString &message)
{
    return _show(context, message, Kind::success);
}

VornToast *VornToast::info(QWidget *context, const QString &message)
{
    return _show(context, message, Kind::info);
}

VornToast *VornToast::warning(QWidget *context, const QString &message)
{
    return _show(context, message, Kind::warning);
}

VornToast *VornToast::error(QWidget *context, const QString &message)
{
    return _show(context, message, Kind::error);
}

void VornToast::setClock(VornClock *clock)
{
    toastClock = clock;
}

VornToast *VornToast::current(QWidget *context)
{
    if (!context)
        return nullptr;
    for (VornToast *t :
         context->window()->findChildren<VornToast *>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly)) {
        // deleteLater leaves a retired toast among the window's children until the event loop
        // runs, so it has to be skipped here.
        if (!t->property("vornLeaving").toBool())
            return t;
    }
    return nullptr;
}

VornToast *VornToast::_show(QWidget *context, const QString &message, Kind kind)
{
    if (!context)
        return nullptr;
    QWidget *host = context->window();
    if (!host)
        return nullptr;
    // Replace, never queue.
    for (VornToast *old : host->findChildren<VornToast *>(QLatin1String(kToastName), Qt::FindDirectChildrenOnly)) {
        // Marked first, so current stops returning it at once although the object still exists.
        old->setProperty("vornLeaving", true);
        old->hide();
        old->deleteLater();
    }
    auto *toast = new VornToast(host, message, kind);
    // A child added to a window that is already visible stays hidden until it is shown.
    toast->show();
    toast->raise();
    return toast;
}

VornToast::VornToast(QWidget *host, const QString &message, Kind kind)
    : QFrame(host)
    , _kind(kind)
    , _text(new QLabel(message, this))
    , _lifetime((toastClock ? toastClock : &VornClock::system())->createTimer(this))
{
    setObjectName(QLatin1String(kToastName));
    setAttribute(Qt::WA_StyledBackground);
    // The name in the first selector keeps the background and rounded corners off the labels,
    // which are QFrames too.
    setStyleSheet(QStringLiteral("QFrame#vornToast { background: %1; border-radius: 8px; }"
                                 "QLabel { color: %2; font-size: 14px; background: transparent; }")
                      .arg(backgroundOf(kind).name(), VornFixedColors::onToast().name()));
    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("vornToastIcon"));
    icon->setPixmap(VornIcons::pixmap(iconOf(kind), VornFixedColors::onToast(), 18, devicePixelRatioF()));
    icon->setFixedSize(18, 18);
    _text->setObjectName(QStringLiteral("vornToastText"));
    _text->setWordWrap(true);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 12, 16, 12);
    row->setSpacing(8);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(_text, 1);

    _lifetime->setSingleShot(true);
    connect(_lifetime, &VornClockTimer::timeout, this, [this] {
        setProperty("vornLeaving", true);
        hide();
        deleteLater();
    });
    _lifetime->start(kDuration);
    // The window's resizes don't reach a child by themselves; Qt drops the filter when the toast
    // is destroyed.
    host->installEventFilter(this);
    _place();
}

QString VornToast::message() const
{
    return _text->text();
}

void VornToast::keepFor(std::chrono::milliseconds duration)
{
    _lifetime->start(duration);
}

bool VornToast::eventFilter(QObject *watched, QEvent *event)
{
    // Only observes: the event still goes on to the window.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        _place();
        // Once the window's layout has followed, the bars it keeps clear of have moved too.
        QMetaObject::invokeMethod(this, &VornToast::_place, Qt::QueuedConnection);
    }
    return QFrame::eventFilter(watched, event);
}

void VornToast::_place()
{
    QWidget *host = parentWidget();
    // Over a dialog the toast sits above the action row, never over its buttons; over a screen it
    // keeps clear of whatever asks it to (the till's total and its checkout buttons): above a bar
    // across the screen, beside one at a side when there is room, else above it too.
    const auto *dialog = qobject_cast<const VornDialog *>(host);
    int bottom = dialog ? dialog->toastInset() : 16;
    int right = host->width() - 16;
    if (!dialog) {
        QList<QRect> sides;
        for (const QWidget *bar : host->findChildren<QWidget *>()) {
            // Hidden bars take no room, so they don't move the toast.
            if (!bar->property(kKeepClearProperty).toBool() || !bar->isVisible())
                continue;
            // A bar may be nested deep in the window, so its corner is mapped to window
            // coordinates.
            const QRect r(bar->mapTo(host, QPoint(0, 0)), bar->size());
            // Counts as a side bar when at least kMinWidth remains left of it, after the 8 gap and
            // the 16 margin, and it is narrower than half the window. In a window 1280 wide, a bar
            // 380 wide at x 900 leaves 876 and qualifies. Otherwise the toast goes above: a bar
            // whose top is at 700 in a window 800 high gives a bottom inset of 108.
            if (r.left() - 8 - 16 >= kMinWidth && r.width() < host->width() / 2)
                sides << r;
            else
                bottom = qMax(bottom, host->height() - r.top() + 8);
        }
        // Runs after the first loop because it needs the final bottom inset. A side bar narrows
        // the toast only if it reaches down to the toast's last pixel row: 783 for height 800 and
        // inset 16.
        for (const QRect &r : std::as_const(sides)) {
            if (r.bottom() >= host->height() - bottom - 1)
                right = qMin(right, r.left() - 8);
        }
    }
    // With the side bar at x 900, right is 892 and the width 876; a window too narrow for the
    // margins gives 0.
    const int width = qMax(0, right - 16);
    // The text wraps, so the height depends on the width just chosen; the size hint serves when
    // the layout reports no such height.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(16, host->height() - bottom - height, width, height);
}
