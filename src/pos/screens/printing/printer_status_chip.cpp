#include "pos/screens/printing/printer_status_chip.h"

#include "pos/state/printing/pos_print_config.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

namespace {

QColor chipColor(bool offline)
{
    return offline ? VornSemanticColors::of().danger : VornSemanticColors::of().warning;
}

} // namespace

PrinterStatusChip::PrinterStatusChip(PosPrintConfig *config, QWidget *parent)
    : QWidget(parent)
    , _config(config)
    , _icon(new QLabel(this))
    , _text(new QLabel(this))
    , _retry(new QPushButton(QStringLiteral("重试"), this))
{
    setObjectName(QStringLiteral("printerStatusChip"));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(6);
    _icon->setFixedSize(16, 16);
    _text->setObjectName(QStringLiteral("printerStatusText"));
    _retry->setObjectName(QStringLiteral("printerRetry"));
    _retry->setProperty("vornVariant", QStringLiteral("text"));
    _retry->setCursor(Qt::PointingHandCursor);
    _retry->setFocusPolicy(Qt::NoFocus); // the scanner's keys stay with the till
    row->addWidget(_icon);
    row->addWidget(_text);
    row->addWidget(_retry);
    connect(_retry, &QPushButton::clicked, this, [this] { retry(); });
    connect(_config, &PosPrintConfig::changed, this, &PrinterStatusChip::_sync);
    _sync();
}

QString PrinterStatusChip::text() const
{
    if (_config->printerOffline())
        return QStringLiteral("打印机未连接");
    return QString::number(_config->unprintedCount()) + QStringLiteral(" 张小票未打印");
}

void PrinterStatusChip::_sync()
{
    const bool offline = _config->printerOffline();
    setVisible(_config->isConfigured() && (offline || _config->unprintedCount() > 0));
    const QColor color = chipColor(offline);
    QFont f = VornText::caption().font;
    f.setWeight(QFont::DemiBold);
    _text->setFont(f);
    _text->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(color.name()));
    _text->setText(text());
    QString tip = _config->lastMessage().value_or(QString());
    if (_config->unprintedCount() > 0)
        tip += (tip.isEmpty() ? QString() : QStringLiteral("\n")) + QString::number(_config->unprintedCount()) +
               QStringLiteral(" 张小票待补打，点「重试」依次打印");
    setToolTip(tip);
    _icon->setPixmap(VornIcons::pixmap(QStringLiteral("receipt"), color, 16, devicePixelRatioF()));
    _retry->setEnabled(!_config->retrying());
    _retry->setText(_config->retrying() ? QStringLiteral("打印中…") : QStringLiteral("重试"));
    update();
}

QCoro::Task<> PrinterStatusChip::retry()
{
    QPointer<PrinterStatusChip> self(this);
    const int waiting = _config->unprintedCount();
    const PrintOutcome outcome = co_await _config->retryUnprinted();
    if (!self)
        co_return;
    if (outcome)
        VornToast::error(this, QStringLiteral("打印机仍未连接：") + *outcome);
    else if (waiting > 0)
        VornToast::success(this, QStringLiteral("已补打 ") + QString::number(waiting) + QStringLiteral(" 张小票"));
    else
        VornToast::success(this, QStringLiteral("打印机已连接"));
}

void PrinterStatusChip::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(withOpacity(chipColor(_config->printerOffline()), 0.12));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
}
