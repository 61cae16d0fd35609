/*
 * Shows a chip counting the offline sales that wait or have failed, and a dialog listing them. The
 * queue's changed signal redraws the chip; a tap flushes the queue and opens the dialog if
 * anything is left. The dialog's model reads pages from the queue as the list scrolls, each
 * starting after the last row held, and the delegate paints rows from the model's roles. A failed
 * read stops the paging until it is retried. Both flushes suspend their coroutine, so each checks
 * that its widget still exists before going on.
 */
#include "pos/screens/sale/offline_sync_chip.h"

#include "core/util/clock.h"
#include "core/util/money.h"
#include "platform/log.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_empty_state.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_spinner.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextLayout>
#include <QVBoxLayout>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

// Looked up at each call rather than cached, so the next _sync() or repaint takes the colours then
// in force.
QColor failedColor()
{
    return VornSemanticColors::of().danger;
}

QColor pendingColor()
{
    return VornSemanticColors::of().warning;
}

// rowHeight() and paint() both build on this padding, so the row's size and its contents move
// together.
constexpr int kRowPadding = 10;
constexpr int kIconSize = 20;
constexpr int kGap = 12;

QFont amountFont()
{
    QFont f = VornText::body().font;
    f.setWeight(QFont::DemiBold);
    return f;
}

// The text wrapped to at most two lines of width, the second cut with an ellipsis when more follows.
QStringList twoLines(const QString &text, const QFont &font, int width)
{
    QStringList lines;
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // The second line is given all the remaining text, not just what fits on it; that
            // surplus is what makes elidedText() add the ellipsis.
            lines << QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width);
            break;
        }
        lines << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Without a clock the system clock is used. Icon and spinner both sit in the row, and _sync()
// shows one of them at a time.
OfflineSyncChip::OfflineSyncChip(PosOfflineQueue *queue, QWidget *parent, VornClock *clock)
    : QWidget(parent)
    , _queue(queue)
    , _clock(clock ? clock : &VornClock::system())
    , _ageTimer(_clock->createTimer(this))
    , _icon(new QLabel(this))
    , _spinner(nullptr)
    , _text(new QLabel(this))
    , _age(new QLabel(this))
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
    _age->setObjectName(QStringLiteral("offlineSyncAge"));
    row->addWidget(_icon);
    _spinner = new VornSpinner(14, 2, pendingColor(), this);
    row->addWidget(_spinner);
    row->addWidget(_text);
    row->addWidget(_age);
    // The age is shown in whole minutes; a tick every half minute keeps it at most that late.
    _ageTimer->setSingleShot(false);
    // The timer is only set up here; _syncAge() starts and stops it.
    connect(_ageTimer, &VornClockTimer::timeout, this, &OfflineSyncChip::_syncAge);
    connect(_queue, &PosOfflineQueue::changed, this, &OfflineSyncChip::_sync);
    // Sales already in the queue must show before its first changed signal.
    _sync();
}

bool OfflineSyncChip::isFailedState() const
{
    return _queue->failedCount() > 0;
}

// A single failure outranks the waiting sales: with 2 failed and 5 pending the chip reads "2
// 笔离线单同步失败" and leaves the 5 out.
QString OfflineSyncChip::text() const
{
    return isFailedState() ? QString::number(_queue->failedCount()) + QStringLiteral(" 笔离线单同步失败")
                           : QString::number(_queue->pendingCount()) + QStringLiteral(" 笔离线单待上传");
}

// Returns an empty string below the threshold, which makes _syncAge() hide the label. Above it the
// divisions round down: 150 minutes read as 2 小时, 47 hours 59 minutes as 47 小时, and hours are kept
// up to 48, where 2 天 begins.
QString OfflineSyncChip::ageText(qint64 waitedMs)
{
    if (waitedMs < kShowAgeAfterMs)
        return {};
    const qint64 minutes = waitedMs / 60000;
    if (minutes < 60)
        return QStringLiteral("最早一笔已等待 ") + QString::number(minutes) + QStringLiteral(" 分钟");
    const qint64 hours = minutes / 60;
    if (hours < 48)
        return QStringLiteral("最早一笔已等待 ") + QString::number(hours) + QStringLiteral(" 小时");
    return QStringLiteral("最早一笔已等待 ") + QString::number(hours / 24) + QStringLiteral(" 天");
}

// Rebuilds the whole chip from the queue's counts and _busy, so it has to run after either
// changes. With both counts at zero the chip is hidden.
void OfflineSyncChip::_sync()
{
    setVisible(_queue->pendingCount() != 0 || _queue->failedCount() != 0);
    const QColor color = isFailedState() ? failedColor() : pendingColor();
    QFont f = VornText::caption().font;
    f.setWeight(QFont::DemiBold);
    _text->setFont(f);
    _text->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    _text->setText(text());
    _age->setFont(VornText::caption().font);
    _age->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    _icon->setPixmap(VornIcons::pixmap(isFailedState() ? QStringLiteral("error") : QStringLiteral("cloudOff"), color,
                                       16, devicePixelRatioF()));
    _icon->setVisible(!_busy);
    _spinner->setVisible(_busy);
    _syncAge();
    update();
}

void OfflineSyncChip::_syncAge()
{
    // Failed sales alone have no waiting age: the timer stops and the label is hidden.
    const std::optional<qint64> oldest = _queue->pendingCount() != 0 ? _queue->oldestPendingMs() : std::nullopt;
    // The timer runs only while a sale waits, so an idle till is not woken for nothing.
    if (!oldest) {
        _ageTimer->stop();
    } else if (!_ageTimer->isActive()) {
        // Started only when idle, because _sync() comes through here on every queue change and a
        // restart would keep pushing the next tick back.
        _ageTimer->start(30s);
    }
    const QString age = oldest ? ageText(_clock->nowMs() - *oldest) : QString();
    if (age != _age->text())
        _age->setText(age);
    _age->setVisible(!age.isEmpty());
}

void OfflineSyncChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // A faint tint of the state's colour; the labels have transparent backgrounds so that it shows
    // through.
    p.setBrush(withOpacity(isFailedState() ? failedColor() : pendingColor(), 0.12));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}

// The task is not awaited: a QCoro task starts at once and carries on after its handle is dropped.
void OfflineSyncChip::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && !_busy)
        onTap();
}

QCoro::Task<> OfflineSyncChip::onTap()
{
    if (_busy)
        co_return;
    // The chip may be destroyed while the flush is awaited, so no member may be touched afterwards
    // until this pointer has been checked.
    QPointer<OfflineSyncChip> self(this);
    _busy = true;
    _sync();
    co_await _queue->flush();
    if (!self)
        co_return;
    // Cleared before _sync(), which would otherwise leave the spinner in place of the icon.
    _busy = false;
    _sync();
    // The counts are read again after the flush: one sale still pending or failed is enough to
    // open the dialog instead of the toast.
    if (_queue->pendingCount() == 0 && _queue->failedCount() == 0) {
        VornToast *toast = VornToast::success(this, QStringLiteral("离线单已全部同步到服务器"));
        if (toast)
            toast->keepFor(4s);
        co_return;
    }
    // The dialog reads its first page itself and the rest as the list scrolls.
    OfflineSyncDetailDialog::ask(_queue, window());
}

// Reads the first page at once, so the dialog can size itself by the row count as soon as the
// model exists.
OfflineSyncRowsModel::OfflineSyncRowsModel(PosOfflineQueue *queue, QObject *parent)
    : QAbstractListModel(parent)
    , _queue(queue)
{
    fetchMore({});
}

int OfflineSyncRowsModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(_rows.size());
}

QVariant OfflineSyncRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= _rows.size())
        return {};
    const PosQueuedSale &r = _rows.at(index.row());
    switch (role) {
    case Qt::DisplayRole: return r.localNo.isEmpty() ? QStringLiteral("-") : r.localNo;
    case subtitleRole: return OfflineSyncDetailDialog::subtitleOf(r);
    case amountRole: return moneyText(r.amount);
    // A status of 400 or more marks the row as blocked, which paint() shows with another icon and
    // colour. A sale without a status is not blocked.
    case blockedRole: return r.lastStatus && *r.lastStatus >= 400;
    default: return {};
    }
}

bool OfflineSyncRowsModel::canFetchMore(const QModelIndex &parent) const
{
    return !parent.isValid() && !_atEnd && _queue;
}

void OfflineSyncRowsModel::fetchMore(const QModelIndex &parent)
{
    if (!canFetchMore(parent))
        return;
    std::optional<PosQueueCursor> after;
    // The next page is addressed by the last row's creation time and id, not by a row count; the
    // id tells apart sales created in the same millisecond.
    if (!_rows.isEmpty())
        after = PosQueueCursor{_rows.last().createdAt.toMSecsSinceEpoch(), _rows.last().id};
    QList<PosQueuedSale> page;
    try {
        page = _queue->pendingPage(after, kPageSize);
    } catch (const std::exception &e) {
        // What was read stays listed; the rest is read on a retry.
        qCWarning(lcVorn).noquote() << QStringLiteral("offline queue listing failed: ") + QString::fromUtf8(e.what());
        // Ends the paging, so canFetchMore() turns the view away instead of repeating the failing
        // read while the list scrolls.
        _atEnd = true;
        _failure = QString::fromUtf8(e.what());
        Q_EMIT failureChanged();
        return;
    }
    // A short page is the last one. When the total is an exact multiple of kPageSize, the last
    // full page leaves this false and one more read, coming back empty, sets it.
    _atEnd = page.size() < kPageSize;
    // An empty page must not reach beginInsertRows(), whose last row would then lie before its
    // first.
    if (page.isEmpty())
        return;
    // Both ends are inclusive: 50 rows held and 20 read insert rows 50 to 69.
    beginInsertRows({}, int(_rows.size()), int(_rows.size() + page.size() - 1));
    _rows += page;
    endInsertRows();
}

// Does nothing unless a read failed, so it cannot reopen a list that ended normally. The cleared
// failure is announced before reading, which removes the old error panel; a second failure is
// announced again by fetchMore().
void OfflineSyncRowsModel::retry()
{
    if (!_failure)
        return;
    _failure.reset();
    _atEnd = false;
    Q_EMIT failureChanged();
    fetchMore({});
}

// Room for one title line and two subtitle lines, whether or not the second is used, because the
// list relies on equal rows. With line spacings of 20 and 16 that is 10 + 20 + 2 + 32 + 10 = 74.
int OfflineSyncRowDelegate::rowHeight()
{
    return kRowPadding + QFontMetrics(VornText::body().font).lineSpacing() + 2 +
           2 * QFontMetrics(VornText::caption().font).lineSpacing() + kRowPadding;
}

QSize OfflineSyncRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const
{
    return {option.rect.width(), rowHeight()};
}

void OfflineSyncRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                   const QModelIndex &index) const
{
    const VornTheme *theme = VornTheme::installed();
    const VornSemanticColors &colors = VornSemanticColors::of(option.widget);
    const QRect r = option.rect;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const bool blocked = index.data(OfflineSyncRowsModel::blockedRole).toBool();
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : 1.0;
    const QPixmap icon = VornIcons::pixmap(blocked ? QStringLiteral("block") : QStringLiteral("schedule"),
                                           blocked ? colors.danger : colors.warning, kIconSize, dpr);
    painter->drawPixmap(QRect(r.left(), r.top() + kRowPadding, kIconSize, kIconSize), icon);

    const QString amount = index.data(OfflineSyncRowsModel::amountRole).toString();
    const QFont af = amountFont();
    // The amount is measured first and keeps its full width; title and subtitle share what is
    // left.
    const int amountWidth = QFontMetrics(af).horizontalAdvance(amount);
    const QColor onSurface =
        theme ? theme->base.onSurface : option.palette.color(QPalette::Active, QPalette::WindowText);
    painter->setFont(af);
    painter->setPen(onSurface);
    const QFont body = VornText::body().font;
    const int titleHeight = QFontMetrics(body).lineSpacing();
    painter->drawText(QRect(r.right() - amountWidth, r.top() + kRowPadding, amountWidth, titleHeight),
                      Qt::AlignRight | Qt::AlignVCenter, amount);

    const int textLeft = r.left() + kIconSize + kGap;
    // In a row from 0 to 479 with an amount 60 wide, the text starts at 32 and gets 479 - 60 - 12
    // - 32 = 375. The floor keeps a very wide amount from making the width negative.
    const int textWidth = qMax(0, r.right() - amountWidth - kGap - textLeft);
    painter->setFont(body);
    painter->drawText(QRect(textLeft, r.top() + kRowPadding, textWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(body).elidedText(index.data().toString(), Qt::ElideRight, textWidth));
    const QFont caption = VornText::caption().font;
    const int captionHeight = QFontMetrics(caption).lineSpacing();
    painter->setFont(caption);
    painter->setPen(colors.textMuted);
    int y = r.top() + kRowPadding + titleHeight + 2;
    for (const QString &line :
         twoLines(index.data(OfflineSyncRowsModel::subtitleRole).toString(), caption, textWidth)) {
        painter->drawText(QRect(textLeft, y, textWidth, captionHeight), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += captionHeight;
    }

    const auto *model = index.model();
    // The last row has no divider, except while more rows may still be read below it.
    if (index.row() + 1 < model->rowCount() || model->canFetchMore({})) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(colors.border);
        painter->drawRect(QRect(r.left(), r.bottom(), r.width(), 1));
    }
    painter->restore();
}

OfflineSyncDetailDialog::OfflineSyncDetailDialog(PosOfflineQueue *queue, QWidget *parent)
    : VornDialog(QStringLiteral("离线单同步明细"), parent)
    , _queue(queue)
    , _rows(new OfflineSyncRowsModel(queue, this))
    , _list(new QListView(this))
{
    setObjectName(QStringLiteral("offlineSyncDetail"));
    setFixedWidth(520);

    _list->setObjectName(QStringLiteral("offlineSyncList"));
    _list->setFrameShape(QFrame::NoFrame);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Lets the view measure one row for all; it holds because sizeHint() gives the same height for
    // each index.
    _list->setUniformItemSizes(true);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    _list->viewport()->setAutoFillBackground(false);
    _list->setItemDelegate(new OfflineSyncRowDelegate(_list));
    _list->setModel(_rows);
    body()->addWidget(_list, 1);
    _failedHost = new QWidget(this);
    _failedHost->setObjectName(QStringLiteral("offlineSyncFailed"));
    new QVBoxLayout(_failedHost);
    _failedHost->layout()->setContentsMargins(0, 0, 0, 0);
    _failedHost->hide();
    body()->addWidget(_failedHost, 1);
    connect(_rows, &OfflineSyncRowsModel::failureChanged, this, &OfflineSyncDetailDialog::_syncFailure);
    QPushButton *close = addAction(QStringLiteral("关闭"), QStringLiteral("offlineSyncClose"), Action::text);
    QPushButton *retry = addAction(QStringLiteral("再次尝试"), QStringLiteral("offlineSyncRetry"), Action::filled);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    connect(retry, &QPushButton::clicked, this, [this] { _retry(); });
    // Grows with the rows of the first page up to 560: three rows of 74 give 362, ten would give
    // 880 and are cut to 560, leaving the rest to scrolling.
    resize(520, qMin(560, 140 + _rows->rowCount() * OfflineSyncRowDelegate::rowHeight()));
    // The model read its first page before failureChanged was connected, so a failure there has to
    // be picked up by hand.
    _syncFailure();
}

// Rebuilds the error panel from the model's current failure. The old panel is hidden right away
// because its deletion waits for the event loop.
void OfflineSyncDetailDialog::_syncFailure()
{
    // Its own "重试" may be what called: deleted once the click is over.
    for (QWidget *shown : _failedHost->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
        shown->hide();
        shown->deleteLater();
    }
    const std::optional<QString> failure = _rows->failure();
    _failedHost->setVisible(failure.has_value());
    // Rows read before the failure stay in view above it.
    _list->setVisible(!failure || _rows->rowCount() > 0);
    if (!failure)
        return;
    auto *state = new VornEmptyState(
        QStringLiteral("离线单无法读取"), *failure, QStringLiteral("error"), QStringLiteral("重试"),
        [this] { _rows->retry(); }, true, _failedHost);
    state->setObjectName(QStringLiteral("offlineSyncError"));
    // The reason is the point of the failed state: always with its description.
    state->setUnbounded(true);
    _failedHost->layout()->addWidget(state);
    // The dialog only ever grows to fit the message; it does not shrink back once a retry
    // succeeds.
    resize(width(), qMax(height(), 140 + state->sizeHint().height()));
}

// The last error comes first, with its status when there is one, as in "…（HTTP 500）". Without an
// error the status is ignored and the attempts are shown: 3 gives "第 3 次尝试，等待重试".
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
    // Closes whatever the flush achieved: the rows are not read again here, and the chip follows
    // the queue by its changed signal.
    accept();
}

QCoro::Task<bool> OfflineSyncDetailDialog::ask(PosOfflineQueue *queue, QWidget *parent)
{
    auto asking = askDialog(new OfflineSyncDetailDialog(queue, parent));
    const std::optional<bool> retried = co_await std::move(asking);
    // A dialog closed without an answer counts as not retried.
    co_return retried.value_or(false);
}
