#include "pos/screens/printing/print_receipt_dialog.h"

#include "platform/url_launcher.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/tokens/vorn_colors.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

QCoro::Task<> PrintReceiptDialog::ask(QWidget *context, VornApiClient *api, qint64 saleId)
{
    auto *dialog = new PrintReceiptDialog(api, saleId, context);
    QMetaObject::invokeMethod(
        dialog, [dialog] { dialog->load(); }, Qt::QueuedConnection);
    auto asking = askDialog(dialog);
    co_await std::move(asking);
}

PrintReceiptDialog::PrintReceiptDialog(VornApiClient *api, qint64 saleId, QWidget *parent)
    : VornDialog(QStringLiteral("打印小票"), parent)
    , _api(api)
    , _saleId(saleId)
{
    setObjectName(QStringLiteral("printReceiptDialog"));
    auto *panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("printReceiptPanel"));
    panel->setFixedWidth(420);
    auto *v = new QVBoxLayout(panel);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(10);
    v->addWidget(VornLabels::muted(QStringLiteral("纸张尺寸"), panel));
    auto *chips = new QGridLayout;
    chips->setSpacing(6);
    const QList<VornPaperSize> papers = VornPrint::papers();
    for (int i = 0; i < papers.size(); ++i) {
        const VornPaperSize paper = papers[i];
        auto *chip = new QPushButton(VornPrint::paperLabel(paper), panel);
        chip->setObjectName(QStringLiteral("paper_") + VornPrint::paperCode(paper));
        chip->setProperty("vornDensity", QStringLiteral("compact"));
        connect(chip, &QPushButton::clicked, this, [this, paper] { setPaper(paper); });
        chips->addWidget(chip, i / 2, i % 2);
        _paperChips << chip;
    }
    v->addLayout(chips);
    _paperInfo = VornLabels::faint(QString(), panel);
    _paperInfo->setObjectName(QStringLiteral("paperInfo"));
    _paperInfo->setWordWrap(true);
    v->addWidget(_paperInfo);
    auto *head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("本店打印机"), panel));
    _loadingLabel = VornLabels::faint(QStringLiteral("加载中…"), panel);
    head->addWidget(_loadingLabel);
    head->addStretch(1);
    v->addLayout(head);
    _errorLabel = new QLabel(panel);
    _errorLabel->setObjectName(QStringLiteral("printersError"));
    _errorLabel->setProperty("vornRole", QStringLiteral("dangerText"));
    _errorLabel->setWordWrap(true);
    // A listing that failed is read again on "重试"; the print buttons stay usable meanwhile.
    auto *errorRow = new QHBoxLayout;
    errorRow->addWidget(_errorLabel, 1);
    _retryButton = new QPushButton(QStringLiteral("重试"), panel);
    _retryButton->setObjectName(QStringLiteral("printersRetry"));
    _retryButton->setProperty("vornDensity", QStringLiteral("compact"));
    _retryButton->setProperty("vornVariant", QStringLiteral("outlined"));
    _retryButton->setAutoDefault(false);
    errorRow->addWidget(_retryButton, 0, Qt::AlignTop);
    v->addLayout(errorRow);
    _printerList = new QWidget(panel);
    _printerList->setObjectName(QStringLiteral("printerList"));
    _printerRows = new QVBoxLayout(_printerList);
    _printerRows->setContentsMargins(0, 0, 0, 0);
    v->addWidget(_printerList);
    _resultBox = new QLabel(panel);
    _resultBox->setObjectName(QStringLiteral("printResult"));
    _resultBox->setWordWrap(true);
    v->addWidget(_resultBox);
    auto *buttons = new QHBoxLayout;
    _pushButton = new QPushButton(panel);
    _pushButton->setObjectName(QStringLiteral("pushButton"));
    _pushButton->setProperty("vornVariant", QStringLiteral("filled"));
    _systemButton = new QPushButton(panel);
    _systemButton->setObjectName(QStringLiteral("systemPrintButton"));
    buttons->addWidget(_pushButton, 1);
    buttons->addWidget(_systemButton, 1);
    v->addLayout(buttons);
    _note = VornLabels::faint(QString(), panel);
    _note->setObjectName(QStringLiteral("printNote"));
    _note->setWordWrap(true);
    v->addWidget(_note);
    body()->addWidget(panel);
    QPushButton *done = addAction(QStringLiteral("完成"), QStringLiteral("doneButton"), Action::text);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    connect(_pushButton, &QPushButton::clicked, this, [this] { push(); });
    connect(_systemButton, &QPushButton::clicked, this, [this] { systemPrint(); });
    connect(_retryButton, &QPushButton::clicked, this, [this] { load(); });
    _render();
}

bool PrintReceiptDialog::_anyPushed() const
{
    return std::any_of(_printers.cbegin(), _printers.cend(), [](const VornPrinter &p) { return p.serverPushed(); });
}

void PrintReceiptDialog::setPaper(VornPaperSize paper)
{
    if (_busy)
        return;
    _paper = paper;
    _render();
}

QCoro::Task<> PrintReceiptDialog::load()
{
    QPointer<PrintReceiptDialog> self(this);
    _loading = true;
    _error.reset();
    _render();
    const VornPrinterList list = co_await _api.printers();
    if (!self)
        co_return;
    _printers = list.printers;
    _error = list.error;
    _loading = false;
    const auto firstWhere = [this](auto pred) -> const VornPrinter * {
        for (const VornPrinter &p : std::as_const(_printers))
            if (pred(p))
                return &p;
        return nullptr;
    };
    if (const VornPrinter *p = firstWhere([](const VornPrinter &p) { return p.isDefault; }))
        _paper = p->paper;
    else if (const VornPrinter *q = firstWhere([](const VornPrinter &p) { return p.serverPushed(); }))
        _paper = q->paper;
    _render();
    if (_anyPushed())
        co_await push();
}

QCoro::Task<> PrintReceiptDialog::push()
{
    if (_busy)
        co_return;
    QPointer<PrintReceiptDialog> self(this);
    _busy = true;
    _result.reset();
    _render();
    const VornPrintResult result = co_await _api.pushSaleReceipt(_saleId);
    if (!self)
        co_return;
    _busy = false;
    _result = result;
    _render();
}

QCoro::Task<> PrintReceiptDialog::systemPrint()
{
    if (_busy)
        co_return;
    QPointer<PrintReceiptDialog> self(this);
    _busy = true;
    _result.reset();
    _render();
    const VornPaperSize paper = _paper;
    const VornReceiptUrl link = co_await _api.signedReceiptUrl(_saleId, paper);
    if (!self)
        co_return;
    _busy = false;
    VornPrintResult result;
    if (!link.url) {
        result.message = link.error.value_or(QStringLiteral("取打印链接失败"));
    } else if (const QUrl url(*link.url, QUrl::StrictMode); !UrlLauncher::isWebUrl(url)) {
        // Only a web page is opened from a server's link, never another scheme's program.
        result.message = QStringLiteral("打印链接无效");
    } else if (const std::optional<QString> failed = UrlLauncher::open(url)) {
        result.message = QStringLiteral("无法打开浏览器：") + *failed;
    } else {
        result.ok = true;
        result.message = QStringLiteral("已在浏览器打开，请在打印对话框中选择「") + VornPrint::paperLabel(paper) +
                         QStringLiteral("」");
    }
    _result = result;
    _render();
}

void PrintReceiptDialog::showState(QList<VornPrinter> printers, std::optional<QString> error,
                                   std::optional<VornPrintResult> result)
{
    _printers = std::move(printers);
    _error = std::move(error);
    _result = std::move(result);
    _loading = false;
    _render();
}

void PrintReceiptDialog::_render()
{
    const VornSemanticColors &c = VornSemanticColors::of(this);
    const QList<VornPaperSize> papers = VornPrint::papers();
    for (int i = 0; i < _paperChips.size(); ++i) {
        QPushButton *chip = _paperChips[i];
        const bool on = papers[i] == _paper;
        chip->setProperty("vornVariant", on ? QStringLiteral("filled") : QString());
        chip->setEnabled(!_busy);
        chip->style()->unpolish(chip);
        chip->style()->polish(chip);
    }
    _paperInfo->setText(VornPrint::paperLabel(_paper) + QStringLiteral("：适合") + VornPrint::deviceHint(_paper) +
                        (VornPrint::isEscPos(_paper) ? QStringLiteral("，走 ESC/POS 指令")
                                                     : QStringLiteral("，走系统打印（含驱动排版）")));
    _loadingLabel->setVisible(_loading);
    _errorLabel->setVisible(_error.has_value());
    _errorLabel->setText(_error.value_or(QString()));
    _retryButton->setVisible(_error.has_value());
    _retryButton->setEnabled(!_loading && !_busy);

    while (QLayoutItem *item = _printerRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const VornPrinter &p : std::as_const(_printers)) {
        auto *row = new QLabel(_printerList);
        row->setObjectName(QStringLiteral("printerRow"));
        const QString name = row->fontMetrics().elidedText(p.name, Qt::ElideRight, 220);
        row->setText(name + QStringLiteral("  ·  ") + VornPrint::channelLabel(p.channel) + QStringLiteral(" · ") +
                     VornPrint::paperCode(p.paper) + (p.isDefault ? QStringLiteral("  [默认]") : QString()));
        _printerRows->addWidget(row);
    }
    if (!_loading && _printers.isEmpty() && !_error) {
        QLabel *none = VornLabels::muted(
            QStringLiteral("还没有配置打印机。可直接用下方「系统打印」打出 A4 / 小票，或到 系统设置 → 打印机 "
                           "添加网口 / 易联云设备。"),
            _printerList);
        none->setObjectName(QStringLiteral("noPrinters"));
        none->setWordWrap(true);
        _printerRows->addWidget(none);
    }

    _resultBox->setVisible(_result.has_value());
    if (_result) {
        QString text = _result->message;
        for (const VornPrintResult::Line &line : _result->results)
            if (!line.ok)
                text += QStringLiteral("\n· ") + line.name + QStringLiteral("：") + line.message;
        _resultBox->setText(text);
        const QColor fg = _result->ok ? c.success : c.danger;
        const QColor bg = _result->ok ? c.successBg : c.dangerBg;
        _resultBox->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 10px 12px;")
                                      .arg(bg.name(), fg.name()));
    }
    const bool pushed = _anyPushed();
    _pushButton->setText(_busy ? QStringLiteral("处理中…")
                               : (pushed ? QStringLiteral("直推热敏机") : QStringLiteral("直推不可用")));
    _pushButton->setEnabled(pushed && !_busy);
    _systemButton->setText(QStringLiteral("系统打印 ") + VornPrint::paperCode(_paper));
    _systemButton->setEnabled(!_busy);
    _note->setVisible(!pushed && !_loading);
    _note->setText(_printers.isEmpty()
                       ? QStringLiteral("未配置打印机，请先用「系统打印」")
                       : QStringLiteral("现有设备都是 USB / 激光 / 针式，需本机驱动，请用「系统打印」"));
}
