/*
 * Shows the offline queue's state as a tinted chip and leads the user through a resend. The
 * queue's changed signal drives _sync, which redraws the chip from the two counts and the busy
 * flag; the chip stores no count itself. A click flushes the queue, then gives either a success
 * toast when both counts are zero or a dialog built from a list fetched after the flush. That
 * dialog can flush the same queue again. Each coroutine checks a QPointer before touching a widget
 * after a wait.
 */
#include "pos/panels/offline_sync_chip.h"

#include "pos/state/pos_offline_queue.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QColor failedColor()
{
    return VornSemanticColors::of().danger;
}

QColor pendingColor()
{
    return VornSemanticColors::of().warning;
}

} // namespace

OfflineSyncChip::OfflineSyncChip(PosOfflineQueue *queue, QWidget *parent)
    : QWidget(parent)
    , _queue(queue)
    , _icon(new QLabel(this))
    , _spinner(nullptr)
    , _text(new QLabel(this))
{
    setObjectName(QStringLiteral("offlineSyncChip"));
    setCursor(Qt::PointingHandCursor);
    // A chip, whatever room the status bar gives it.
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 10, 4);
    row->setSpacing(6);
    _icon->setFixedSize(16, 16);
    _text->setObjectName(QStringLiteral("offlineSyncText"));
    row->addWidget(_icon);
    _spinner = new VornSpinner(14, 2, pendingColor(), this);
    row->addWidget(_spinner);
    row->addWidget(_text);
    connect(_queue, &PosOfflineQueue::changed, this, &OfflineSyncChip::_sync);
    // The signal only reports later changes, so the counts already in the queue are drawn here.
    _sync();
}

bool OfflineSyncChip::isFailedState() const
{
    return _queue->failedCount() > 0;
}

// Failures win over waiting sales: with 2 failed and 3 pending the text names only the 2.
QString OfflineSyncChip::text() const
{
    return isFailedState() ? QString::number(_queue->failedCount()) + QStringLiteral(" 笔离线单同步失败")
                           : QString::number(_queue->pendingCount()) + QStringLiteral(" 笔离线单待上传");
}

// Runs on each queue change and around the flush of a tap. With both counts at zero the chip hides
// itself, busy or not.
void OfflineSyncChip::_sync()
{
    setVisible(_queue->pendingCount() != 0 || _queue->failedCount() != 0);
    const QColor color = isFailedState() ? failedColor() : pendingColor();
    QFont f = VornText::caption().font;
    f.setWeight(QFont::DemiBold);
    _text->setFont(f);
    _text->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    _text->setText(text());
    _icon->setPixmap(VornIcons::pixmap(isFailedState() ? QStringLiteral("error") : QStringLiteral("cloudOff"), color,
                                       16, devicePixelRatioF()));
    // One of the two shows at a time; the row layout gives a hidden widget no space, so they swap
    // in place.
    _icon->setVisible(!_busy);
    _spinner->setVisible(_busy);
    update();
}

void OfflineSyncChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(isFailedState() ? failedColor() : pendingColor(), 0.12));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

void OfflineSyncChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !_busy)
        onTap();
}

QCoro::Task<> OfflineSyncChip::onTap()
{
    // A direct caller skips the check in mouseReleaseEvent, so a second flush is refused here too.
    if (_busy)
        co_return;
    // The chip can be destroyed during either wait below; this pointer then turns null and the
    // coroutine ends without touching a member.
    QPointer<OfflineSyncChip> self(this);
    _busy = true;
    _sync();
    co_await _queue->flush();
    if (!self)
        co_return;
    _busy = false;
    _sync();
    if (_queue->pendingCount() == 0 && _queue->failedCount() == 0) {
        VornToast *toast = VornToast::success(this, QStringLiteral("离线单已全部同步到服务器"));
        if (toast)
            toast->lifetime()->start(4000);
        co_return;
    }
    const QList<PosQueuedSale> rows = co_await _queue->pendingList();
    if (!self)
        co_return;
    // Not awaited: the tap ends here while the dialog lives on under the window, not under the
    // chip.
    OfflineSyncDetailDialog::showModal(_queue, rows, window());
}

OfflineSyncDetailDialog::OfflineSyncDetailDialog(PosOfflineQueue *queue, const QList<PosQueuedSale> &rows,
                                                 QWidget *parent)
    : VornDialog(QStringLiteral("离线单同步明细"), parent)
    , _queue(queue)
{
    setObjectName(QStringLiteral("offlineSyncDetail"));
    setFixedWidth(520);

    auto *list = new QWidget;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (int i = 0; i < rows.size(); ++i) {
        const PosQueuedSale &r = rows[i];
        auto *row = new QWidget(list);
        row->setObjectName(QStringLiteral("offlineSyncRow"));
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 10, 0, 10);
        h->setSpacing(12);
        // A missing status counts as still waiting: none or 200 gives the amber schedule icon, 400
        // or 503 the red block icon.
        const bool blocked = r.lastStatus && *r.lastStatus >= 400;
        auto *icon = new QLabel(row);
        icon->setPixmap(VornIcons::pixmap(blocked ? QStringLiteral("block") : QStringLiteral("schedule"),
                                          blocked ? failedColor() : pendingColor(), 20, devicePixelRatioF()));
        h->addWidget(icon, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(r.localNo.isEmpty() ? QStringLiteral("-") : r.localNo, row);
        title->setObjectName(QStringLiteral("offlineSyncRowTitle"));
        title->setFont(VornText::body().font);
        QLabel *subtitle = VornLabels::muted(subtitleOf(r), row);
        subtitle->setObjectName(QStringLiteral("offlineSyncRowSubtitle"));
        subtitle->setMaximumHeight(QFontMetrics(VornText::caption().font).lineSpacing() * 2 + 2);
        texts->addWidget(title);
        texts->addWidget(subtitle);
        h->addLayout(texts, 1);
        auto *amount = new QLabel(QStringLiteral("¥") + QString::number(r.amount, 'f', 2), row);
        amount->setObjectName(QStringLiteral("offlineSyncRowAmount"));
        QFont af = VornText::body().font;
        af.setWeight(QFont::DemiBold);
        amount->setFont(af);
        h->addWidget(amount, 0, Qt::AlignTop);
        column->addWidget(row);
        if (i + 1 < rows.size()) {
            auto *divider = new QFrame(list);
            divider->setProperty("vornRole", QStringLiteral("divider"));
            column->addWidget(divider);
        }
    }
    column->addStretch(1);
    body()->addWidget(new VornScrollArea(list, this), 1);
    QPushButton *close = addAction(QStringLiteral("关闭"), QStringLiteral("offlineSyncClose"), Action::text);
    QPushButton *retry = addAction(QStringLiteral("再次尝试"), QStringLiteral("offlineSyncRetry"), Action::filled);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(retry, &QPushButton::clicked, this, [this] { _retry(); });
    // Height grows by 64 per row from 140 and stops at 560: 3 rows give 332, while 7 would need
    // 588 and get 560, the rest being reached by scrolling.
    resize(520, qMin(560, 140 + int(rows.size()) * 64));
}

// Error "timeout" with status 504 gives "timeout（HTTP 504）", and without a status the bare error.
// With no error text the status is left out, so 3 attempts give "第 3 次尝试，等待重试".
QString OfflineSyncDetailDialog::subtitleOf(const PosQueuedSale &row)
{
    const QString error = row.lastError.value_or(QString());
    if (!error.isEmpty())
        return !row.lastStatus
                   ? error
                   : error + QStringLiteral("（HTTP ") + QString::number(*row.lastStatus) + QStringLiteral("）");
    return QStringLiteral("第 ") + QString::number(row.attempts) + QStringLiteral(" 次尝试，等待重试");
}

QCoro::Task<> OfflineSyncDetailDialog::_retry()
{
    QPointer<OfflineSyncDetailDialog> self(this);
    // The resend runs to its end before the dialog may go.
    setSubmitting(true);
    co_await _queue->flush();
    if (!self)
        co_return;
    setSubmitting(false);
    // Closes whatever the flush achieved; the rows on show were built before it and are not
    // rebuilt.
    accept();
}

QCoro::Task<> OfflineSyncDetailDialog::showModal(PosOfflineQueue *queue, QList<PosQueuedSale> rows, QWidget *parent)
{
    QPointer<OfflineSyncDetailDialog> dialog = new OfflineSyncDetailDialog(queue, rows, parent);
    co_await awaitDialog(dialog);
    // The parent may have deleted the dialog during the wait, which leaves the pointer null.
    // Otherwise it has to go here, or each opening would leave one more dialog under the parent.
    if (dialog)
        dialog->deleteLater();
}
