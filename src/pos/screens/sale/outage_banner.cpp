/*
 * Paints a rounded warning pill with an icon and one sentence, fed by two sources: the server's
 * reachability and the offline queue. A change in either runs _sync(), which reads both afresh and
 * keeps nothing but the label's text. While the server answers, the widget is hidden and the old
 * text stays in the label.
 */
#include "pos/screens/sale/outage_banner.h"

#include "core/session/vorn_server_reachability.h"
#include "pos/state/sale/pos_offline_queue.h"
#include "ui/components/vorn_icons.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace {

// Looked up at each call, so the text, the icon and the painted background agree on one colour.
QColor bannerColor()
{
    return VornSemanticColors::of().danger;
}

} // namespace

OutageBanner::OutageBanner(VornServerReachability *reachability, PosOfflineQueue *queue, QWidget *parent)
    : QWidget(parent)
    , _reachability(reachability)
    , _queue(queue)
    , _icon(new QLabel(this))
    , _text(new QLabel(this))
{
    setObjectName(QStringLiteral("outageBanner"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(10, 5, 12, 5);
    row->setSpacing(6);
    _icon->setFixedSize(18, 18);
    _text->setObjectName(QStringLiteral("outageBannerText"));
    QFont f = VornText::caption().font;
    f.setWeight(QFont::DemiBold);
    _text->setFont(f);
    row->addWidget(_icon);
    row->addWidget(_text);
    connect(reachability, &VornServerReachability::changed, this, &OutageBanner::_sync);
    // The sentence mixes both sources: a sale queued during an outage changes the count although
    // reachability has not changed.
    connect(queue, &PosOfflineQueue::changed, this, &OutageBanner::_sync);
    // The signals only tell of later changes, so the first state is read here.
    _sync();
}

// textFor(0, 3) gives "服务器连接中断 · 已离线 1 分钟 · 待上传 3 笔"; pending is printed as it comes, zero
// included.
QString OutageBanner::textFor(int minutes, int pending)
{
    // A minute not yet whole still counts as one: "0 分钟" would read as no outage at all.
    return QStringLiteral("服务器连接中断 · 已离线 %1 分钟 · 待上传 %2 笔").arg(std::max(1, minutes)).arg(pending);
}

QString OutageBanner::text() const
{
    return _text->text();
}

void OutageBanner::_sync()
{
    const bool down = _reachability->isDown();
    setVisible(down);
    if (!down)
        return;
    const QColor color = bannerColor();
    _text->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    _text->setText(textFor(_reachability->minutesDown(), _queue->pendingCount()));
    _icon->setPixmap(VornIcons::pixmap(QStringLiteral("cloudOff"), color, 18, devicePixelRatioF()));
    setAccessibleName(_text->text());
    update();
}

void OutageBanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(bannerColor(), 0.12));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
}
