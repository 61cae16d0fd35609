/*
 * Builds the settings form for the customer screen and copies values between its widgets and the
 * stored preferences. The constructor sets defaults, load() reads the preferences and waits for
 * the screen list, and _fill() then overwrites the form and emits loaded(). Edits stay in the
 * widgets and in _selected until save() writes them, while applyToDisplay() asks the bus to move
 * the window at once. ask() runs the whole cycle and tells the caller whether anything was saved.
 */
#include "pos/screens/display/customer_display_settings_dialog.h"

#include "pos/state/display/customer_display_bus.h"
#include "pos/state/display/pos_customer_display_services.h"
#include "ui/components/dialog_await.h"
#include "ui/components/vorn_form.h"
#include "ui/components/vorn_toast.h"
#include "ui/tokens/vorn_text.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

namespace {

QLabel *heading(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(VornText::titleSmall().font);
    return l;
}

QLabel *note(const QString &text, QWidget *parent)
{
    QLabel *l = VornLabels::make(text, VornLabels::Role::infoNote, parent);
    l->setWordWrap(true);
    return l;
}

} // namespace

CustomerDisplaySettingsDialog::CustomerDisplaySettingsDialog(PosCustomerDisplayServices *services, QWidget *parent)
    : VornDialog(QStringLiteral("顾客屏设置"), parent)
    , _services(services)
{
    setObjectName(QStringLiteral("customerDisplaySettingsDialog"));
    setFixedWidth(kWidth);
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 8, 0);
    column->setSpacing(12);

    column->addWidget(heading(QStringLiteral("副屏显示器"), content));
    auto *screens = new QWidget(content);
    _screens = new QVBoxLayout(screens);
    _screens->setContentsMargins(0, 0, 0, 0);
    column->addWidget(screens);

    auto *adsRow = new VornSwitchRow(QStringLiteral("空闲时轮播广告"),
                                     QStringLiteral("没在收银时显示促销图；关掉则只显示欢迎语"), content);
    adsRow->setObjectName(QStringLiteral("cdAdsRow"));
    _adsSwitch = adsRow->toggle();
    _adsSwitch->setObjectName(QStringLiteral("cdAdsSwitch"));
    // The switch and the slider start on initial values that _fill() replaces. Their signals are
    // connected further down, so setting them here triggers no sync.
    _adsSwitch->setChecked(true);
    column->addWidget(adsRow);

    _ads = new QPlainTextEdit(content);
    _ads->setObjectName(QStringLiteral("cdAdsEdit"));
    _ads->setPlaceholderText(QStringLiteral("https://example.com/promo-1.jpg\nhttps://example.com/promo-2.jpg"));
    // Heights follow the font: three to six lines plus 16 pixels. With a line spacing of 18 the
    // box is between 70 and 124 pixels high and scrolls beyond that.
    const int line = _ads->fontMetrics().lineSpacing();
    _ads->setMinimumHeight(line * 3 + 16);
    _ads->setMaximumHeight(line * 6 + 16);
    _adsField = new VornField(QStringLiteral("广告图地址（一行一个）"), _ads, content);
    column->addWidget(_adsField);

    auto *intervalRow = new QHBoxLayout;
    intervalRow->addWidget(new QLabel(QStringLiteral("轮播间隔"), content));
    _interval = new QSlider(Qt::Horizontal, content);
    _interval->setObjectName(QStringLiteral("cdIntervalSlider"));
    // QSlider clamps to this range, so a stored interval of 25 shows as 20, and save() would write
    // 20 back.
    _interval->setRange(kSliderMin, kSliderMax);
    _interval->setSingleStep(1);
    _interval->setPageStep(1);
    _interval->setValue(6);
    intervalRow->addWidget(_interval, 1);
    _intervalText = new QLabel(content);
    _intervalText->setObjectName(QStringLiteral("cdIntervalText"));
    _intervalText->setMinimumWidth(48);
    intervalRow->addWidget(_intervalText);
    column->addLayout(intervalRow);
    column->addWidget(
        note(QStringLiteral("太快顾客看不清，太慢会让人以为屏幕卡住了。6~8 秒是门店实测比较舒服的区间。"), content));

    _welcome = new QLineEdit(content);
    _welcome->setObjectName(QStringLiteral("cdWelcomeEdit"));
    _welcome->setPlaceholderText(QStringLiteral("欢迎光临"));
    _welcome->setMaxLength(30);
    auto *welcomeField = new VornField(QStringLiteral("欢迎语"), _welcome, content);
    welcomeField->setHelp(QStringLiteral("留空则使用默认的「欢迎光临」"));
    column->addWidget(welcomeField);
    column->addWidget(note(
        QStringLiteral("副屏是只读的：顾客在上面怎么点、怎么划都不会有任何反应，不会影响正在收银的这一单。"), content));
    column->addStretch(1);
    body()->addWidget(new VornScrollArea(content, this), 1);

    QPushButton *close = addAction(QStringLiteral("关闭"), QStringLiteral("cdCloseButton"), Action::text);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    _saveButton = addAction(QStringLiteral("保存"), QStringLiteral("cdSaveButton"), Action::filled);
    connect(_saveButton, &QPushButton::clicked, this, &CustomerDisplaySettingsDialog::save);

    connect(_adsSwitch, &QAbstractButton::toggled, this, &CustomerDisplaySettingsDialog::_syncAds);
    connect(_ads, &QPlainTextEdit::textChanged, this, &CustomerDisplaySettingsDialog::_syncAds);
    connect(_interval, &QSlider::valueChanged, this, &CustomerDisplaySettingsDialog::_syncInterval);
    // Called by hand because no signal has fired yet. _displays is still empty, so the no-screen
    // note shows until _fill() brings the real list.
    _buildScreens();
    _syncAds();
    _syncInterval();
    resize(kWidth, 680);
}

// load() runs up to its first wait before the dialog is asked, and its task is not awaited, so the
// form can open with defaults and fill in later. A dismissed dialog gives no value, which counts
// as not saved.
QCoro::Task<bool> CustomerDisplaySettingsDialog::ask(QWidget *parent, PosCustomerDisplayServices *services)
{
    auto *dialog = new CustomerDisplaySettingsDialog(services, parent);
    dialog->load();
    auto asking = askDialog(dialog);
    const std::optional<bool> saved = co_await std::move(asking);
    co_return saved.value_or(false);
}

QCoro::Task<> CustomerDisplaySettingsDialog::load()
{
    // The dialog can be destroyed while the screen list is being fetched, so the guard is tested
    // after the wait, before any member is touched. The preferences are read into locals before
    // it.
    QPointer<CustomerDisplaySettingsDialog> self(this);
    CustomerDisplayPrefs *prefs = _services->prefs();
    const QStringList ads = prefs->ads();
    const QString welcome = prefs->welcome();
    const int interval = prefs->intervalSeconds();
    const bool adsEnabled = prefs->adsEnabled();
    const std::optional<QString> savedId = _services->layoutPrefs()->customerDisplayId();
    auto listing = _services->displays()->refresh();
    const QList<DisplayInfo> displays = co_await std::move(listing);
    if (!self)
        co_return;
    _fill(ads, welcome, interval, adsEnabled, savedId, displays);
}

// _displays and _selected must be set before _buildScreens(), which reads both. The sync calls are
// repeated because a slider or switch that already holds the value emits nothing. _loaded comes
// before the signal so that receivers see isLoaded() as true.
void CustomerDisplaySettingsDialog::_fill(const QStringList &ads, const QString &welcome, int interval, bool adsEnabled,
                                          std::optional<QString> savedId, const QList<DisplayInfo> &displays)
{
    _ads->setPlainText(ads.join(QLatin1Char('\n')));
    _welcome->setText(welcome);
    _interval->setValue(interval);
    _adsSwitch->setChecked(adsEnabled);
    _displays = displays;
    _selected = savedId;
    _buildScreens();
    _syncAds();
    _syncInterval();
    _loaded = true;
    Q_EMIT loaded();
}

void CustomerDisplaySettingsDialog::_buildScreens()
{
    while (QLayoutItem *item = _screens->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    _screenBox = nullptr;
    _applyButton = nullptr;
    QWidget *parent = _screens->parentWidget();
    if (_displays.isEmpty()) {
        QLabel *none =
            note(QStringLiteral("未检测到显示器信息。请确认已接外接屏，或当前系统不支持多显示器检测。"), parent);
        none->setObjectName(QStringLiteral("cdNoScreens"));
        _screens->addWidget(none);
        return;
    }
    _screenBox = new QComboBox(parent);
    _screenBox->setObjectName(QStringLiteral("cdScreenBox"));
    for (const DisplayInfo &display : _displays)
        _screenBox->addItem(display.label(), display.id);
    // A combo box selects its first entry by itself when filled, which would show a screen nobody
    // chose, hence the explicit -1. A saved id that is not connected also gives -1 through
    // findData(), yet _selected keeps it and save() writes it back.
    _screenBox->setCurrentIndex(_selected ? _screenBox->findData(*_selected) : -1);
    // activated comes from user choices, not from setCurrentIndex(), so selectDisplay() can set
    // the index without being called again.
    connect(_screenBox, &QComboBox::activated, this,
            [this](int index) { selectDisplay(_screenBox->itemData(index).toString()); });
    auto *field = new VornField(QString(), _screenBox, parent);
    field->label()->hide();
    field->setHelp(QStringLiteral("副屏窗口会被铺满这块显示器，顾客看不到收银界面"));
    _screens->addWidget(field);
    if (_displays.size() > 1) {
        _applyButton = new QPushButton(QStringLiteral("立即投放到该显示器"), parent);
        _applyButton->setObjectName(QStringLiteral("cdApplyButton"));
        _applyButton->setProperty("vornVariant", QStringLiteral("outlined"));
        _applyButton->setEnabled(!_saving);
        connect(_applyButton, &QPushButton::clicked, this, [this] { applyToDisplay(); });
        _screens->addWidget(_applyButton, 0, Qt::AlignLeft);
    }
}

void CustomerDisplaySettingsDialog::selectDisplay(const QString &id)
{
    _selected = id;
    if (_screenBox)
        _screenBox->setCurrentIndex(_screenBox->findData(id));
}

// Gives one address per non-blank line with the ends trimmed: the lines "a", an empty one and " b
// " yield two entries. Order and duplicates are kept, and the form of an address is not checked.
QStringList CustomerDisplaySettingsDialog::parsedAds() const
{
    QStringList ads;
    for (const QString &line : _ads->toPlainText().split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            ads << trimmed;
    }
    return ads;
}

// Counts what parsedAds() would save, so blank lines do not raise the number. Switching the slides
// off only disables the box; its text stays and is still saved.
void CustomerDisplaySettingsDialog::_syncAds()
{
    _ads->setEnabled(_adsSwitch->isChecked());
    _adsField->setHelp(QStringLiteral("建议 16:9、1920×1080，已上传 ") + QString::number(parsedAds().size()) +
                       QStringLiteral(" 张"));
}

void CustomerDisplaySettingsDialog::_syncInterval()
{
    const QString text = QString::number(_interval->value()) + QStringLiteral(" 秒");
    _intervalText->setText(text);
    _interval->setToolTip(text);
}

// Writes the slide list even when the switch is off, so it is there when slides are turned on
// again. Without a chosen screen the stored display id is left alone. _saved is not set back
// afterwards, so one save is enough for ask() to report true.
void CustomerDisplaySettingsDialog::save()
{
    if (_saving)
        return;
    _saving = true;
    _saveButton->setEnabled(false);
    CustomerDisplayPrefs *prefs = _services->prefs();
    prefs->saveAds(parsedAds());
    prefs->saveWelcome(_welcome->text());
    prefs->saveIntervalSeconds(_interval->value());
    prefs->setAdsEnabled(_adsSwitch->isChecked());
    if (_selected)
        _services->layoutPrefs()->saveCustomerDisplayId(*_selected);
    _saving = false;
    _saved = true;
    _saveButton->setEnabled(true);
    VornToast::success(this, QStringLiteral("已保存，副屏会立即刷新"));
}

// Places the customer window on the selected screen through the bus. No preference is written
// here; storing the choice is left to save(). A refusal by the bus ends in a warning, and the
// dialog stays open either way.
QCoro::Task<> CustomerDisplaySettingsDialog::applyToDisplay()
{
    QPointer<CustomerDisplaySettingsDialog> self(this);
    if (!_selected) {
        VornToast::warning(this, QStringLiteral("请先选择顾客屏所在的显示器"));
        co_return;
    }
    auto placing = _services->bus()->placeOnDisplay(*_selected);
    const bool placed = co_await std::move(placing);
    if (!self)
        co_return;
    if (placed)
        VornToast::success(this, QStringLiteral("副屏已投放到所选显示器"));
    else
        VornToast::warning(this, QStringLiteral("投放失败：请先打开副屏窗口"));
}
