/*
 * Edits how receipts are printed and the cash drawer opened, working on a shared PosPrintConfig.
 * The connection fields are a local draft that current() gathers and that reaches the config on
 * save, on a test print or on a drawer test, while the switches write to the config the moment
 * they are toggled. _sync() is the one place that brings the widgets in line with the config, the
 * scan results and the busy flag, and it runs after each change of these. Scans and test jobs are
 * coroutines that set the busy flag, suspend, and check that the dialog still exists before they
 * touch it again.
 */
#include "pos/screens/printing/pos_print_settings_dialog.h"

#include "core/printing/local_printer_channel.h"
#include "pos/state/printing/pos_print_config.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_dialog.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_message_box.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_text.h"
#include "ui/tokens/vorn_theme.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QLabel *help(const QString &text, QWidget *parent)
{
    return VornLabels::muted(text, parent);
}

VornField *field(const QString &label, QWidget *input, const QString &helpText, QWidget *parent,
                 QWidget *trailing = nullptr)
{
    auto *block = new VornField(label, input, parent, trailing);
    // Set even when empty; _sync() later replaces the help of the device and queue fields through
    // the returned block.
    block->setHelp(helpText);
    return block;
}

VornSwitch *switchRow(const QString &title, const QString &subtitle, QVBoxLayout *into, QWidget *parent)
{
    auto *row = new VornSwitchRow(title, subtitle, parent);
    into->addWidget(row);
    // Returns the switch inside the row, not the row, because callers name it, connect it and set
    // its state.
    return row->toggle();
}

// The error box of a failed test: the message can be copied for whoever looks after the printer.
QCoro::Task<> askPrintError(QWidget *parent, QString message)
{
    // The message is taken by value: the coroutine outlives the call that started it and still
    // needs the text once the box is answered.
    VornMessageBox::Spec spec;
    spec.kind = VornMessageBox::Kind::error;
    spec.title = QStringLiteral("连接失败");
    spec.text = message;
    spec.buttons = {QStringLiteral("复制错误"), QStringLiteral("知道了")};
    spec.selectable = true;
    spec.objectName = QStringLiteral("printErrorDialog");
    spec.textObjectName = QStringLiteral("printErrorText");
    const std::optional<int> answer = co_await VornMessageBox::ask(parent, spec);
    // Index 0 is the copy button, first in spec.buttons. An empty answer does not equal 0, so it
    // copies nothing.
    if (answer == 0)
        QGuiApplication::clipboard()->setText(message);
}

int portOf(const QString &text)
{
    bool ok = false;
    const int port = text.trimmed().toInt(&ok, 10);
    // Anything that is not a decimal number from 1 to 65535 becomes 9100: an empty field, "0",
    // "70000" and "abc" all do, while " 9101 " is trimmed and kept.
    return ok && port >= 1 && port <= 65535 ? port : 9100;
}

} // namespace

PosPrintSettingsDialog::PosPrintSettingsDialog(PosPrintConfig *config, QWidget *parent)
    : VornDialog(QStringLiteral("打印与钱箱"), parent)
    , _config(config)
    , _channelBox(new QComboBox(this))
    , _host(new QLineEdit(this))
    , _port(new QLineEdit(this))
    , _device(new QLineEdit(this))
    , _queue(new QLineEdit(this))
    , _deviceField(nullptr)
    , _queueField(nullptr)
    , _noDevices(nullptr)
    , _queueChips(nullptr)
    , _paper(new QComboBox(this))
    , _pin(new QComboBox(this))
    , _autoPrint(nullptr)
    , _autoDrawer(nullptr)
    , _drawerEverySale(nullptr)
    , _offlineReceipt(nullptr)
    , _lastMessage(VornLabels::make(QString(), VornLabels::Role::dangerNote, this))
    , _scroll(nullptr)
{
    setObjectName(QStringLiteral("printSettingsDialog"));
    setFixedWidth(520);
    const PrinterEndpoint &e = _config->endpoint();
    // The dialog keeps its own channel, so choosing another one changes nothing in the config
    // until the endpoint is stored.
    _channel = e.channel;
    _host->setText(e.host);
    _port->setText(QString::number(e.port));
    _device->setText(e.devicePath);
    _queue->setText(e.cupsQueue);

    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    v->setContentsMargins(0, 4, 8, 8);
    v->setSpacing(14);

    QLabel *info = VornLabels::make(
        QStringLiteral("钱箱通过 RJ11 线接在小票打印机的 DK 口上，由打印机弹出。所以必须先把打印机配好，钱箱才能用。"),
        VornLabels::Role::infoNote, body);
    info->setObjectName(QStringLiteral("printInfo"));
    v->addWidget(info);

    _channelBox->setObjectName(QStringLiteral("channelSelector"));
    _channelBox->addItem(QStringLiteral("网口（IP:9100）"), int(PrinterChannel::network));
    _channelBox->addItem(QStringLiteral("USB 直写设备"), int(PrinterChannel::device));
    _channelBox->addItem(QStringLiteral("CUPS 打印队列"), int(PrinterChannel::cups));
    // Uses the enum value as the index, so the items must stay in the order of PrinterChannel. It
    // runs before the signal is connected, so showing the stored channel does not start a scan.
    _channelBox->setCurrentIndex(int(_channel));
    v->addWidget(field(QStringLiteral("连接方式"), _channelBox,
                       QStringLiteral("USB 打印机选「USB 直写」或「CUPS 队列」"), body));

    // One page per connection kind, only the chosen one shown: a hidden page takes no room, and
    // the shown one gets exactly the height its wrapped texts need.
    _pages = {_networkPage(), _devicePage(), _cupsPage()};
    // The pages are made without a parent; the layout installed on body takes them over here.
    for (QWidget *page : std::as_const(_pages))
        v->addWidget(page);

    _paper->setObjectName(QStringLiteral("paperSelector"));
    _paper->addItem(QStringLiteral("58mm"), 32);
    _paper->addItem(QStringLiteral("80mm"), 48);
    // The item data, 32 or 48, is what goes into paperWidth. A stored value other than 48 selects
    // the 58mm entry.
    _paper->setCurrentIndex(e.paperWidth == 48 ? 1 : 0);
    _pin->setObjectName(QStringLiteral("pinSelector"));
    _pin->addItem(QStringLiteral("2 号针"), 0);
    _pin->addItem(QStringLiteral("5 号针"), 1);
    // Same scheme for the pin: 1 selects the second entry, and any other value the first.
    _pin->setCurrentIndex(e.kickPin == 1 ? 1 : 0);
    auto *pair = new QHBoxLayout;
    pair->setSpacing(12);
    pair->addWidget(field(QStringLiteral("纸宽"), _paper, QString(), body), 1);
    pair->addWidget(field(QStringLiteral("钱箱接口"), _pin, QString(), body), 1);
    // The pin hint belongs to the pair: closer to it than the next setting is.
    auto *pairBlock = new QVBoxLayout;
    pairBlock->setSpacing(6);
    pairBlock->addLayout(pair);
    pairBlock->addWidget(help(QStringLiteral("弹不开时换另一个针脚试试（不同钱箱接线不同）"), body));
    v->addLayout(pairBlock);

    _autoPrint = switchRow(QStringLiteral("结账后自动打小票"), QStringLiteral("关闭后可在订单里手动补打"), v, body);
    _autoPrint->setObjectName(QStringLiteral("autoPrintSwitch"));
    _offlineReceipt = switchRow(QStringLiteral("离线单也打印小票"),
                                QStringLiteral("断网时排队上传的订单也打印，单号处注明「离线单 · 待上传」"), v, body);
    _offlineReceipt->setObjectName(QStringLiteral("offlineReceiptSwitch"));
    _autoDrawer = switchRow(QStringLiteral("结账后自动弹钱箱"),
                            QStringLiteral("收现金（含组合支付的现金部分）和现金退款时弹出"), v, body);
    _autoDrawer->setObjectName(QStringLiteral("autoDrawerSwitch"));
    _drawerEverySale = switchRow(QStringLiteral("每单都弹钱箱"),
                                 QStringLiteral("微信/支付宝、刷卡、会员余额收款也弹，方便放备用金"), v, body);
    _drawerEverySale->setObjectName(QStringLiteral("drawerEverySaleSwitch"));

    _lastMessage->setObjectName(QStringLiteral("lastPrintMessage"));
    _lastMessage->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _lastMessage->hide();
    v->addWidget(_lastMessage);
    v->addStretch(1);

    _scroll = new VornScrollArea(body, this);
    _scroll->setObjectName(QStringLiteral("printSettingsScroll"));
    // Qualified because the local variable body hides the base class method of that name.
    VornDialog::body()->addWidget(_scroll, 1);
    QPushButton *kickButton =
        addAction(QStringLiteral("测试开钱箱"), QStringLiteral("kickButton"), Action::outlined, true);
    QPushButton *testButton =
        addAction(QStringLiteral("打印测试页"), QStringLiteral("testButton"), Action::outlined, true);
    QPushButton *closeButton = addAction(QStringLiteral("关闭"), QStringLiteral("closeButton"), Action::text);
    QPushButton *saveButton = addAction(QStringLiteral("保存"), QStringLiteral("saveButton"), Action::filled);
    // The scan buttons were added while the pages were built. The close button stays out, so the
    // dialog can be left during a job, which is why the coroutines guard against its destruction.
    _busyButtons << kickButton << testButton << saveButton;
    resize(520, 720);

    connect(_channelBox, &QComboBox::currentIndexChanged, this,
            [this](int index) { _setChannel(static_cast<PrinterChannel>(_channelBox->itemData(index).toInt())); });
    // The switches bypass the save button: closing the dialog discards edits to the connection
    // fields but not a toggled switch.
    connect(_autoPrint, &VornSwitch::toggled, _config, &PosPrintConfig::setAutoPrint);
    connect(_autoDrawer, &VornSwitch::toggled, _config, &PosPrintConfig::setAutoDrawer);
    connect(_drawerEverySale, &VornSwitch::toggled, _config, &PosPrintConfig::setDrawerEverySale);
    connect(_offlineReceipt, &VornSwitch::toggled, _config, &PosPrintConfig::setOfflineReceipt);
    connect(kickButton, &QPushButton::clicked, this, [this] { kick(); });
    connect(testButton, &QPushButton::clicked, this, [this] { test(); });
    connect(saveButton, &QPushButton::clicked, this, &PosPrintSettingsDialog::save);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
    // Connected after the widgets exist, since _sync() uses the fields and notes that the page
    // builders create.
    connect(_config, &PosPrintConfig::changed, this, &PosPrintSettingsDialog::_sync);
    _showPage(_channel);
    _sync();
}

void PosPrintSettingsDialog::_showPage(PrinterChannel channel)
{
    // _pages is indexed by the enum value as well, so its order must match PrinterChannel:
    // network, device, cups.
    for (int i = 0; i < _pages.size(); ++i)
        _pages[i]->setVisible(i == int(channel));
}

QWidget *PosPrintSettingsDialog::_networkPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    _host->setObjectName(QStringLiteral("hostField"));
    _host->setPlaceholderText(QStringLiteral("192.168.1.100"));
    _port->setObjectName(QStringLiteral("portField"));
    // Only a hint for on-screen keyboards; other characters can still be typed, and portOf() deals
    // with them.
    _port->setInputMethodHints(Qt::ImhDigitsOnly);
    v->addWidget(
        field(QStringLiteral("打印机 IP"), _host, QStringLiteral("网口小票机的 IP，可在打印机自检页上查到"), page));
    v->addWidget(field(QStringLiteral("端口"), _port, QStringLiteral("RAW 口默认 9100"), page));
    return page;
}

QWidget *PosPrintSettingsDialog::_devicePage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    _device->setObjectName(QStringLiteral("deviceField"));
    _device->setPlaceholderText(QStringLiteral("/dev/cu.usbserial-1234"));
    auto *scanButton = new QPushButton(QStringLiteral("扫描设备"), page);
    scanButton->setObjectName(QStringLiteral("scanDevicesButton"));
    _busyButtons << scanButton;
    connect(scanButton, &QPushButton::clicked, this, [this] { scan(); });
    // The empty help is a placeholder, as _sync() writes the text according to what a scan has
    // found.
    _deviceField = field(QStringLiteral("设备路径"), _device, QString(), page, scanButton);
    v->addWidget(_deviceField);
    _noDevices = VornLabels::make(
        QStringLiteral(
            "没有找到打印机设备。请确认：\n· USB 线已插好且打印机已开机\n· Windows 虚拟机/远程桌面的 USB 已转发\n"
            "· macOS 权限：系统设置 → 隐私与安全性 → 输入监控"),
        VornLabels::Role::danger, page);
    _noDevices->setObjectName(QStringLiteral("noDevicesNote"));
    // Shown or hidden by _sync(), which keeps it hidden until a scan has finished.
    v->addWidget(_noDevices);
    return page;
}

QWidget *PosPrintSettingsDialog::_cupsPage()
{
    auto *page = new QWidget;
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(14);
    _queue->setObjectName(QStringLiteral("queueField"));
    _queue->setPlaceholderText(QStringLiteral("例如 POS58"));
    auto *scanButton = new QPushButton(QStringLiteral("扫描打印队列"), page);
    scanButton->setObjectName(QStringLiteral("scanQueuesButton"));
    _busyButtons << scanButton;
    connect(scanButton, &QPushButton::clicked, this, [this] { scan(); });
    _queueField = field(QStringLiteral("CUPS 打印队列名"), _queue, QString(), page, scanButton);
    v->addWidget(_queueField);
    _queueChips = new QWidget(page);
    _queueChips->setObjectName(QStringLiteral("queueChips"));
    // _sync() relies on this being a QHBoxLayout when it adds the stretch after the chips.
    auto *chips = new QHBoxLayout(_queueChips);
    chips->setContentsMargins(0, 0, 0, 0);
    chips->setSpacing(8);
    v->addWidget(_queueChips);
    v->addWidget(
        help(QStringLiteral(
                 "提示：本程序以 raw 模式投递 ESC/POS 字节，不会让 CUPS 重新排版，中文字节和二维码都能保持原样。"),
             page));
    return page;
}

void PosPrintSettingsDialog::_setChannel(PrinterChannel channel)
{
    _channel = channel;
    _showPage(channel);
    // The first switch to a local connection scans by itself. One scan fills both lists, so going
    // on from device to CUPS after it has finished does not start another; the scan button does
    // that.
    if (channel != PrinterChannel::network && !_scanned && !_busy)
        scan();
    _sync();
}

// Can be called at any time once the constructor has built the pages: it sets each widget from
// state and does not depend on what was shown before.
void PosPrintSettingsDialog::_sync()
{
    _deviceField->setHelp(_devices.isEmpty() ? QStringLiteral("点右侧「扫描」自动查找已插好的打印机")
                                             : QStringLiteral("已找到 ") + QString::number(_devices.size()) +
                                                   QStringLiteral(" 个设备"));
    _queueField->setHelp(_queues.isEmpty()
                             ? QStringLiteral("点右侧「扫描」从系统已配置的队列里选")
                             : QStringLiteral("已找到 ") + QString::number(_queues.size()) + QStringLiteral(" 个队列"));
    // Before the first finished scan an empty list means "not looked yet", so the note waits for
    // _scanned.
    _noDevices->setVisible(_scanned && _devices.isEmpty());

    QLayout *chips = _queueChips->layout();
    // Empties the row completely, including the stretch, whose widget() is null. Chips are deleted
    // at once rather than later, so a chip's click handler must not lead to _sync(), or it would
    // delete the button that is still sending the signal.
    while (QLayoutItem *item = chips->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &name : std::as_const(_queues)) {
        auto *chip = new QPushButton(name, _queueChips);
        chip->setObjectName(QStringLiteral("queueChip"));
        chip->setProperty("vornRole", QStringLiteral("chip"));
        // The name is captured by value, because _queues can be replaced by a later scan.
        connect(chip, &QPushButton::clicked, this, [this, name] { _queue->setText(name); });
        chips->addWidget(chip);
    }
    static_cast<QHBoxLayout *>(chips)->addStretch(1);
    _queueChips->setVisible(!_queues.isEmpty());

    // setChecked() emits toggled, which is wired to the config's setters. Without the blockers,
    // showing the config's values would write them back and could set off another round of
    // updates.
    const QSignalBlocker a(_autoPrint);
    const QSignalBlocker b(_autoDrawer);
    const QSignalBlocker c(_drawerEverySale);
    const QSignalBlocker d(_offlineReceipt);
    _autoPrint->setChecked(_config->autoPrint());
    _autoDrawer->setChecked(_config->autoDrawer());
    _drawerEverySale->setChecked(_config->drawerEverySale());
    _offlineReceipt->setChecked(_config->offlineReceipt());
    const QString message = _config->lastMessage().value_or(QString());
    // Must be worked out before setText(), after which the texts are always equal. It is true when
    // the label was hidden or carried another message, so a refresh with the same message does not
    // scroll the user away.
    const bool appears =
        _config->lastMessage().has_value() && (_lastMessage->isHidden() || _lastMessage->text() != message);
    _lastMessage->setText(message);
    _lastMessage->setVisible(_config->lastMessage().has_value());
    // The isVisible() test refers to the dialog: a message already present when the constructor
    // calls this does not scroll.
    if (appears && isVisible()) {
        // A new failure shows below the switches: bring it into view once the layout has it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Checked again because the call is queued, and the message may have been cleared
                // before it runs.
                if (_lastMessage->isVisible())
                    _scroll->ensureWidgetVisible(_lastMessage, 0, 16);
            },
            Qt::QueuedConnection);
    }
    for (QPushButton *b : std::as_const(_busyButtons))
        b->setEnabled(!_busy);
}

void PosPrintSettingsDialog::_setBusy(bool busy)
{
    // Scans and test jobs share this flag, so while one runs the buttons for the others are
    // disabled too.
    _busy = busy;
    _sync();
}

// Collects the fields of all three connection kinds, not just the chosen one, so switching
// channels does not lose what was entered for the others.
PrinterEndpoint PosPrintSettingsDialog::current() const
{
    PrinterEndpoint e;
    e.host = _host->text().trimmed();
    e.port = portOf(_port->text());
    e.devicePath = _device->text().trimmed();
    e.cupsQueue = _queue->text().trimmed();
    e.channel = _channel;
    // Falls back to the narrow paper when nothing is selected, and the next line to pin value 0.
    e.paperWidth = _paper->currentData().isValid() ? _paper->currentData().toInt() : 32;
    e.kickPin = _pin->currentData().isValid() ? _pin->currentData().toInt() : 0;
    e.beepOnScan = true;
    return e;
}

void PosPrintSettingsDialog::save()
{
    const PrinterEndpoint e = current();
    // An incomplete endpoint is not stored; the warning names the field the chosen channel needs.
    // The dialog stays open in both cases.
    if (e.isValid()) {
        _config->saveEndpoint(e);
        VornToast::success(this, QStringLiteral("已保存"));
        return;
    }
    switch (e.channel) {
    case PrinterChannel::cups: VornToast::warning(this, QStringLiteral("请选择或填写 CUPS 打印队列")); break;
    case PrinterChannel::device: VornToast::warning(this, QStringLiteral("请选择或填写打印机设备路径")); break;
    case PrinterChannel::network: VornToast::warning(this, QStringLiteral("请填写打印机 IP 地址")); break;
    }
}

QCoro::Task<> PosPrintSettingsDialog::_runAndReport(bool drawer)
{
    // The dialog can be closed and destroyed while the printer is being tried, so self is checked
    // before any member is used again.
    QPointer<PosPrintSettingsDialog> self(this);
    _setBusy(true);
    // Neither job takes an endpoint, so the values in the fields go into the config first. A test
    // therefore stores the connection as well.
    _config->saveEndpoint(current());
    // The job is chosen first and awaited once: g++ 12 mishandles a co_await inside ?:.
    QCoro::Task<PrintOutcome> job = drawer ? _config->kickDrawer() : _config->testConnection();
    const PrintOutcome outcome = co_await std::move(job);
    if (!self)
        co_return;
    _setBusy(false);
    // An empty outcome means success; otherwise it holds the error message.
    if (!outcome)
        VornToast::success(this, drawer ? QStringLiteral("已发送开钱箱指令")
                                        : QStringLiteral("打印测试已发出，请查看打印机"));
    else
        _showError(*outcome);
}

QCoro::Task<> PosPrintSettingsDialog::test()
{
    co_await _runAndReport(false);
}

QCoro::Task<> PosPrintSettingsDialog::kick()
{
    co_await _runAndReport(true);
}

QCoro::Task<> PosPrintSettingsDialog::scan()
{
    QPointer<PosPrintSettingsDialog> self(this);
    _setBusy(true);
    ++_scans;
    // The device list is read before the coroutine suspends, the queues after it. Both stay in
    // locals until the dialog is known to exist.
    const QStringList devices = LocalPrinterChannel::listDevices();
    const QStringList queues = co_await LocalPrinterChannel::listCupsQueues();
    if (!self)
        co_return;
    _devices = devices;
    _queues = queues;
    // Set even when nothing was found: this lets the missing-device note appear and stops
    // _setChannel() from scanning again.
    _scanned = true;
    // Fills in the first hit only when the field is blank, so a path typed or stored earlier is
    // kept. The queue field follows the same rule.
    if (_device->text().trimmed().isEmpty() && !_devices.isEmpty())
        _device->setText(_devices.first());
    if (_queue->text().trimmed().isEmpty() && !_queues.isEmpty())
        _queue->setText(_queues.first());
    // Comes before the signal, so a listener of scanFinished finds the lists shown and the buttons
    // enabled.
    _setBusy(false);
    Q_EMIT scanFinished();
}

void PosPrintSettingsDialog::_showError(const QString &message)
{
    // The task is not awaited: it goes on by itself, and _runAndReport() ends without waiting for
    // the box to be answered.
    askPrintError(this, message);
}

QCoro::Task<> PosPrintSettingsDialog::ask(PosPrintConfig *config, QWidget *parent)
{
    // Hands back no result; what the user changed is found in config.
    auto asking = askDialog(new PosPrintSettingsDialog(config, parent));
    co_await std::move(asking);
}
