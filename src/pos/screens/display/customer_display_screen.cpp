/*
 * Turns JSON frames into what the customer sees. The bootstrap asks the window manager for the
 * controller of its own window and then builds the host; the host registers with the bus, asks for
 * the current frame and remembers shop name, slides and interval between frames. Each frame ends
 * in setState, which picks one of three stacked views (cart, idle or paid) and fills it. Pictures
 * come from one shared loader: they are requested by address, and its settled signal later
 * triggers a repaint of the slides or a new look at the payment code.
 */
#include "pos/screens/display/customer_display_screen.h"

#include "core/util/clock.h"
#include "core/util/money.h"
#include "platform/image_loader.h"
#include "platform/url_launcher.h"
#include "pos/state/display/customer_display_bus.h"
#include "ui/components/vorn_icons.h"
#include "ui/components/vorn_money.h"
#include "ui/layout/read_only_shell.h"
#include "ui/tokens/customer_display_colors.h"
#include "ui/tokens/vorn_text.h"

#include <QAbstractListModel>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QListView>
#include <QPainter>
#include <QPointer>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace Colors = CustomerDisplayColors;

QString CustomerDisplayText::money(double x)
{
    return moneyText(x);
}

// A whole number prints without decimals, so 3.0 gives "3", while 1.5 goes to formatNumber with 2
// as its second argument. The cast needs a finite x; the cart's quantities get that from num().
QString CustomerDisplayText::fmtQty(double x)
{
    if (x == std::round(x))
        return QString::number(qint64(x));
    return VornMoney::formatNumber(x, 2);
}

// Reads an amount or quantity without ever throwing on its type: a missing value, a null or a
// string such as "12.5" counts as 0, since text is not parsed.
double CustomerDisplayText::num(const Json &value)
{
    if (!value.is_number())
        return 0;
    const double d = value.get<double>();
    // An infinity or NaN would otherwise reach the integer cast in fmtQty and the comparisons in
    // setState.
    return std::isfinite(d) ? d : 0;
}

// The cart lines of a frame, as a list the view draws without a widget per row.
class CustomerItemsModel final : public QAbstractListModel {
public:
    struct Item {
        QString name;
        double qty = 0;
        double amount = 0;
    };

    using QAbstractListModel::QAbstractListModel;

    // A frame's items replace the whole list in one reset, so no difference between two carts is
    // worked out. The reset also drops the view's scroll position, which is why setState scrolls
    // afterwards.
    void setItems(QList<Item> items)
    {
        beginResetModel();
        _items = std::move(items);
        endResetModel();
    }
    const QList<Item> &items() const { return _items; }

    // In a flat list only the invisible root has children, so a valid parent answers 0 rows.
    int rowCount(const QModelIndex &parent = {}) const override { return parent.isValid() ? 0 : int(_items.size()); }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (!index.isValid() || index.row() >= _items.size())
            return {};
        const Item &item = _items.at(index.row());
        if (role == Qt::DisplayRole)
            return item.name;
        // The two user roles are a private agreement with ItemDelegate::paint: UserRole is the
        // quantity, such as "x 3", and UserRole + 1 the formatted amount. Change them in both
        // places together.
        if (role == Qt::UserRole)
            return QString(QStringLiteral("x ") + CustomerDisplayText::fmtQty(item.qty));
        if (role == Qt::UserRole + 1)
            return CustomerDisplayText::money(item.amount);
        return {};
    }

private:
    QList<Item> _items;
};

namespace {

constexpr int kRowHeight = 72;
constexpr int kQtyWidth = 110;
constexpr int kAmountWidth = 180;

// One cart line: the name in at most two lines, the quantity and the amount in fixed columns, a
// thin line below.
class ItemDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The height does not depend on the text, which is what lets _buildCart switch on uniform item
    // sizes: the view may measure one row and use it for the rest.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), kRowHeight};
    }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        p->save();
        // The bottom pixel row stays free for the dividing line, which is drawn from option.rect
        // instead of r.
        const QRect r = option.rect.adjusted(0, 0, 0, -1);
        // Columns are cut from the right and the name gets what remains. In a row 800 wide
        // starting at 0, the amount begins at 799 - 180 = 619, the quantity at 619 - 110 = 509,
        // and the name is 509 - 12 = 497 wide.
        const QRect amount(r.right() - kAmountWidth, r.top(), kAmountWidth, r.height());
        const QRect qty(amount.left() - kQtyWidth, r.top(), kQtyWidth, r.height());
        const QRect name(r.left(), r.top() + 6, qty.left() - r.left() - 12, r.height() - 12);

        QFont nameFont = VornText::titleMedium().font;
        nameFont.setPixelSize(22);
        p->setFont(nameFont);
        p->setPen(Colors::text());
        const QFontMetrics fm(nameFont);
        // Two lines at most, the second cut with an ellipsis.
        const QString text = index.data(Qt::DisplayRole).toString();
        QString first = text;
        QString rest;
        int fit = 0;
        // Counts the leading characters that fit, so the line breaks between characters and not at
        // words. With characters 22 px wide and a name width of 300, 13 fit (286 px) and a 14th
        // would need 308.
        while (fit < text.size() && fm.horizontalAdvance(text.left(fit + 1)) <= name.width())
            ++fit;
        if (fit < text.size()) {
            // Even if no character fits, one goes on the first line, so the first line is never
            // empty when the text is not.
            first = text.left(std::max(fit, 1));
            rest = fm.elidedText(text.mid(first.size()), Qt::ElideRight, name.width());
        }
        if (rest.isEmpty()) {
            p->drawText(name, Qt::AlignVCenter | Qt::AlignLeft, first);
        } else {
            const int h = fm.height();
            // The centre of the name area becomes the border between the two lines: with the
            // centre at 36 and a line height of 30, the first starts at 6 and the second at 36.
            const int top = name.center().y() - h;
            p->drawText(QRect(name.left(), top, name.width(), h), Qt::AlignLeft, first);
            p->drawText(QRect(name.left(), top + h, name.width(), h), Qt::AlignLeft, rest);
        }

        QFont numbers = VornText::money(22, 500).font;
        p->setFont(numbers);
        p->setPen(Colors::muted());
        p->drawText(qty, Qt::AlignVCenter | Qt::AlignRight, index.data(Qt::UserRole).toString());
        p->setPen(Colors::text());
        p->drawText(amount, Qt::AlignVCenter | Qt::AlignRight, index.data(Qt::UserRole + 1).toString());
        p->setPen(Colors::divider());
        p->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
        p->restore();
    }
};

// The idle screen's background without slides.
class GradientBox final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The gradient runs on a slant, from the top left corner to 40% of the width at the bottom
        // edge; at 1920 by 1080 it ends at (768, 1080).
        QLinearGradient g(0, 0, width() * 0.4, height());
        g.setColorAt(0, Colors::gradientTop());
        g.setColorAt(1, Colors::gradientBottom());
        p.fillRect(rect(), g);
    }
};

// A label whose text shrinks until it fits its width.
class FitLabel final : public QLabel {
public:
    FitLabel(int maxPixelSize, QWidget *parent)
        : QLabel(parent)
        , _max(maxPixelSize)
    {
        // The width must come from the layout and not from the text. If a long amount could widen
        // the label, the panel would grow with it and fit() would have nothing to measure against.
        setMinimumWidth(10);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

    // Starts again from the largest size on each call, so a short amount grows back after a long
    // one. From 84 it tries 82, 80 and so on, and stops at 12 even if the text is still too wide.
    // A resize calls it, but setText does not, so whoever changes the text calls it too.
    void fit()
    {
        QFont f = font();
        int size = _max;
        f.setPixelSize(size);
        while (size > 12 && QFontMetrics(f).horizontalAdvance(text()) > width()) {
            size -= 2;
            f.setPixelSize(size);
        }
        setFont(f);
        setMinimumHeight(QFontMetrics(f).height());
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    int _max;
};

// Makes a label whose font is given twice, as a QFont and in its style sheet. A font set in points
// reports a pixel size of -1, and for that the sheet falls back to 16 px.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent,
              Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setAlignment(align);
    // The theme's style sheet sets label fonts; the display's own sizes are stated here to win.
    l->setStyleSheet(QStringLiteral("color:%1; background:transparent; font-size:%2px; font-weight:%3;")
                         .arg(colour.name())
                         .arg(font.pixelSize() > 0 ? font.pixelSize() : 16)
                         .arg(int(font.weight())));
    return l;
}

QFont sized(QFont font, int pixels)
{
    font.setPixelSize(pixels);
    return font;
}

// Paints a picture so that it covers the area, cropped at the sides.
void paintCover(QPainter &p, const QRect &area, const QImage &image)
{
    // A null image draws nothing and leaves what is already painted, be it the placeholder or the
    // previous slide.
    if (image.isNull())
        return;
    // The picture grows until both sides cover the area. A 1000 by 1000 picture on 1920 by 1080
    // becomes 1920 by 1920 and starts at y = 539 - 960 + 1 = -420, so 420 px are lost above and
    // below. The + 1 makes up for QRect::center() rounding down on even sizes.
    const QSize scaled = image.size().scaled(area.size(), Qt::KeepAspectRatioByExpanding);
    const QRect target(area.center().x() - scaled.width() / 2 + 1, area.center().y() - scaled.height() / 2 + 1,
                       scaled.width(), scaled.height());
    p.save();
    // The target reaches beyond the area, so the clip does the cropping; the save and restore
    // around it keep the clip from later drawing while the caller's opacity still applies.
    p.setClipRect(area);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, image);
    p.restore();
}

} // namespace

// ----- AdCarousel

AdCarousel::AdCarousel(ImageLoader *images, VornClock *clock, QWidget *parent)
    : QWidget(parent)
    , _loader(images)
    , _timer((clock ? clock : &VornClock::system())->createTimer(this))
    , _fade(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("customerDisplayCarousel"));
    // Single shot, so each tick has to arm the next one through _schedule, which then uses the
    // interval and slide count of that moment.
    _timer->setSingleShot(true);
    connect(_timer, &VornClockTimer::timeout, this, &AdCarousel::_tick);
    _fade->setStartValue(0.0);
    _fade->setEndValue(1.0);
    _fade->setDuration(int(kFade.count()));
    // Repaints at each step of the fade; paintEvent reads the progress from the animation itself.
    connect(_fade, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    if (_loader)
        connect(_loader, &ImageLoader::settled, this, qOverload<>(&QWidget::update));
}

// The host lets an interval of up to a million either way through, so this is where it is brought
// into the range the timer may use.
int AdCarousel::clampInterval(int seconds)
{
    return std::clamp(seconds, kMinInterval, kMaxInterval);
}

// Runs for every frame the screen shows, so an unchanged list must not disturb the slide on show:
// the position is kept, the picture is not requested again and a running timer is left alone. A
// new interval therefore counts from the next tick.
void AdCarousel::setImages(const QStringList &images, int intervalSeconds)
{
    // Only web addresses: a slide address must never make the display read a local file.
    QStringList web;
    for (const QString &image : images) {
        if (UrlLauncher::isWebUrl(QUrl(image.trimmed())))
            web << image.trimmed();
    }
    const bool changed = web != _images;
    _images = web;
    _interval = clampInterval(intervalSeconds);
    // Keeps the position inside a list that got shorter: index 4 in a list of 3 becomes 1. The
    // empty list is handled apart because a remainder by 0 is undefined.
    _index = _images.isEmpty() ? 0 : _index % int(_images.size());
    if (changed) {
        _request();
        update();
    }
    // Starts the timer that _schedule left off while there were fewer than two slides. Without
    // _running, frames arriving during a sale would set a hidden carousel ticking.
    if (_running && !_timer->isActive())
        _schedule();
}

// Begins at the first slide with its full interval. Clearing _previous keeps a slide from the last
// idle spell out of the picture.
void AdCarousel::restart()
{
    _index = 0;
    _previous.clear();
    _running = true;
    _timer->stop();
    _request();
    _schedule();
    update();
}

void AdCarousel::stop()
{
    _running = false;
    _timer->stop();
    _fade->stop();
}

bool AdCarousel::isTicking() const
{
    return _timer->isActive();
}

QString AdCarousel::currentImage() const
{
    return _images.isEmpty() ? QString() : _images.at(_index % int(_images.size()));
}

void AdCarousel::_schedule()
{
    // One slide stays put; the tick stops until a second one arrives.
    if (_running && _images.size() >= 2)
        _timer->start(std::chrono::seconds(_interval));
}

// The old slide is noted before the index moves, because paintEvent blends the two. With fewer
// than two slides the tick ends here without arming another, and setImages takes it up again.
void AdCarousel::_tick()
{
    if (_images.size() < 2)
        return;
    _previous = currentImage();
    _index = (_index + 1) % int(_images.size());
    _request();
    // start() does nothing to an animation that is already running, so a fade still under way is
    // stopped first and begins again from 0.
    _fade->stop();
    _fade->start();
    _schedule();
}

void AdCarousel::_request()
{
    if (!_loader || _images.isEmpty())
        return;
    _loader->request(currentImage());
    // The next slide loads while this one shows.
    if (_images.size() > 1)
        _loader->request(_images.at((_index + 1) % int(_images.size())));
}

void AdCarousel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Colors::slidePlaceholder());
    if (!_loader)
        return;
    // Outside a fade the current slide counts as fully faded in, so an idle repaint never goes
    // back to the previous one.
    const double t = _fade->state() == QAbstractAnimation::Running ? _fade->currentValue().toDouble() : 1.0;
    // The old slide is painted at full strength and the new one over it with opacity t. At t =
    // 0.25 an opaque new picture makes up a quarter of the result, and the placeholder does not
    // shine through in between.
    if (t < 1.0 && !_previous.isEmpty())
        paintCover(p, rect(), _loader->image(_previous));
    p.setOpacity(t);
    paintCover(p, rect(), _loader->image(currentImage()));
    // A light veil keeps the shop name and welcome text legible on bright pictures.
    p.setOpacity(0.28);
    p.fillRect(rect(), Colors::background());
}

// ----- CustomerDisplayScreen

CustomerDisplayScreen::CustomerDisplayScreen(ImageLoader *images, VornClock *clock, QWidget *parent)
    : QWidget(parent)
    , _loader(images)
{
    setObjectName(QStringLiteral("customerDisplayScreen"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Colors::background());
    setPalette(pal);
    _stack = new QStackedLayout(this);
    _stack->setContentsMargins(0, 0, 0, 0);
    _cartView = _buildCart();
    _idleView = _buildIdle();
    // Made after the idle view, its parent, and before the views enter the stack: a resize of the
    // idle view reaches eventFilter, which moves the carousel and so needs it to exist.
    _carousel = new AdCarousel(images, clock, _idleView);
    _carousel->lower();
    _carousel->hide();
    _paidView = _buildPaid();
    _stack->addWidget(_cartView);
    _stack->addWidget(_idleView);
    _stack->addWidget(_paidView);
    // The loader reports any picture that settles, so the code shown now is looked up again by its
    // own address. A late answer for an earlier code cannot take its place.
    if (_loader)
        connect(_loader, &ImageLoader::settled, this, [this] { _showCode(_codeUrl); });
    // Needs all three views in place. Without a frame it shows the idle view with the default
    // welcome, which stays until the first frame arrives.
    setState(std::nullopt, {}, {}, {}, 6);
}

// Lays out the cart at the left and the payment panel at the right, 3 to 2 in width. The list and
// the hint for an empty cart share one place in the column; setState shows one and hides the
// other.
QWidget *CustomerDisplayScreen::_buildCart()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("customerDisplayCartView"));
    auto *row = new QHBoxLayout(view);
    row->setContentsMargins(48, 40, 48, 40);
    row->setSpacing(40);

    auto *left = new QVBoxLayout;
    left->setSpacing(16);
    left->addWidget(label(QStringLiteral("本次购买"), sized(VornText::headline().font, 30), Colors::text(), view));
    _items = new CustomerItemsModel(view);
    _list = new QListView(view);
    _list->setObjectName(QStringLiteral("customerDisplayItems"));
    _list->setModel(_items);
    _list->setItemDelegate(new ItemDelegate(_list));
    _list->setUniformItemSizes(true);
    _list->setFrameShape(QFrame::NoFrame);
    _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The shell is read-only, so there is nothing for the customer to scroll; setState decides
    // which rows are in sight.
    _list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setFocusPolicy(Qt::NoFocus);
    _list->setStyleSheet(QStringLiteral("QListView{background:transparent; border:none;}"));
    _list->viewport()->setAutoFillBackground(false);
    left->addWidget(_list, 1);
    _empty = label(QStringLiteral("请扫码或选择商品"), sized(VornText::titleLarge().font, 26), Colors::muted(), view,
                   Qt::AlignCenter);
    _empty->setObjectName(QStringLiteral("customerDisplayEmpty"));
    left->addWidget(_empty, 1);
    row->addLayout(left, 3);

    auto *panel = new QFrame(view);
    panel->setObjectName(QStringLiteral("customerDisplayPanel"));
    // The selector names the panel, so the rounded background does not pass on to the labels
    // inside it.
    panel->setStyleSheet(
        QStringLiteral("#customerDisplayPanel{background:%1; border-radius:20px;}").arg(Colors::panel().name()));
    auto *right = new QVBoxLayout(panel);
    right->setContentsMargins(32, 32, 32, 32);
    right->setSpacing(12);
    _codeCaption = label(QString(), sized(VornText::titleLarge().font, 22), Colors::text(), panel, Qt::AlignCenter);
    _codeCaption->setObjectName(QStringLiteral("customerDisplayCodeCaption"));
    right->addWidget(_codeCaption);
    _code = new QLabel(panel);
    _code->setObjectName(QStringLiteral("customerDisplayCode"));
    // This fixed size is also the box into which _showCode scales the picture.
    _code->setFixedSize(200, 200);
    _code->setAlignment(Qt::AlignCenter);
    _code->setWordWrap(true);
    _code->setStyleSheet(QStringLiteral("background:%1; color:%2; border-radius:8px;")
                             .arg(Colors::codeBackground().name(), Colors::background().name()));
    right->addWidget(_code, 0, Qt::AlignHCenter);
    right->addStretch(1);
    right->addWidget(label(QStringLiteral("应付金额"), sized(VornText::titleLarge().font, 24), Colors::muted(), panel));
    auto *total = new FitLabel(84, panel);
    total->setFont(VornText::money(84, 700).font);
    total->setStyleSheet(QStringLiteral("color:%1; background:transparent;").arg(Colors::accent().name()));
    total->setObjectName(QStringLiteral("customerDisplayTotal"));
    // Kept as a plain label, but setState casts it back to FitLabel, so it must stay an object of
    // that class.
    _total = total;
    right->addWidget(_total);
    _paidLine = label(QString(), VornText::money(28, 600).font, Colors::paidText(), panel);
    _paidLine->setObjectName(QStringLiteral("customerDisplayPaidLine"));
    right->addWidget(_paidLine);
    row->addWidget(panel, 2);
    return view;
}

QWidget *CustomerDisplayScreen::_buildIdle()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("customerDisplayIdleView"));
    // Like the carousel, the gradient is in no layout: it lies behind the texts and is given the
    // view's size by hand.
    _gradient = new GradientBox(view);
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    _shopName = label(QString(), sized(VornText::displayLarge().font, 64), Colors::text(), view, Qt::AlignCenter);
    _shopName->setObjectName(QStringLiteral("customerDisplayShopName"));
    column->addWidget(_shopName);
    QFont welcome = sized(VornText::headline().font, 36);
    welcome.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    _welcome = label(QString(), welcome, Colors::text(), view, Qt::AlignCenter);
    _welcome->setObjectName(QStringLiteral("customerDisplayWelcome"));
    column->addWidget(_welcome);
    column->addStretch(1);
    // The background layers follow the view's size.
    view->installEventFilter(this);
    return view;
}

QWidget *CustomerDisplayScreen::_buildPaid()
{
    auto *view = new QWidget(this);
    view->setObjectName(QStringLiteral("customerDisplayPaidView"));
    view->setAttribute(Qt::WA_StyledBackground);
    view->setStyleSheet(QStringLiteral("#customerDisplayPaidView{background:%1;}").arg(Colors::paid().name()));
    auto *column = new QVBoxLayout(view);
    column->setSpacing(18);
    column->addStretch(1);
    auto *icon = new QLabel(view);
    icon->setAlignment(Qt::AlignCenter);
    // Drawn for the screen's pixel ratio, so the icon stays sharp on a scaled display.
    icon->setPixmap(VornIcons::pixmap(QStringLiteral("success"), Colors::codeBackground(), 120, devicePixelRatioF()));
    column->addWidget(icon);
    column->addWidget(label(QStringLiteral("支付成功"), sized(VornText::displayLarge().font, 56),
                            Colors::codeBackground(), view, Qt::AlignCenter));
    _paidAmount = label(QString(), VornText::money(72, 700).font, Colors::codeBackground(), view, Qt::AlignCenter);
    _paidAmount->setObjectName(QStringLiteral("customerDisplayPaidAmount"));
    column->addWidget(_paidAmount);
    // A cash sale: the change the customer should get back, large enough to check from the counter.
    _paidChange = label(QString(), VornText::money(44, 600).font, Colors::codeBackground(), view, Qt::AlignCenter);
    _paidChange->setObjectName(QStringLiteral("customerDisplayPaidChange"));
    column->addWidget(_paidChange);
    column->addWidget(label(QStringLiteral("请拿好商品与小票"), sized(VornText::titleLarge().font, 28),
                            Colors::codeBackground(), view, Qt::AlignCenter));
    column->addStretch(1);
    return view;
}

// Fills the view the frame calls for and switches to it. The idle texts and slides are updated
// whatever the view, so they are current when the sale ends; the fields of the other two are
// written only when their view is chosen.
void CustomerDisplayScreen::setState(const std::optional<Json> &frame, const QString &shopName,
                                     const QStringList &adImages, const QString &welcome, int adInterval)
{
    using CustomerDisplayText::money;
    using CustomerDisplayText::num;
    const Json empty = Json::object();
    // Both choices are existing objects of one type, so f refers to one of them without a copy;
    // that is why the empty object is a named local that outlives it. A frame that is no object is
    // read as an empty one.
    const Json &f = frame && frame->is_object() ? *frame : empty;
    const Json &statusValue = vjson::at(f, "status");
    const QString status = statusValue.is_null() ? QStringLiteral("idle") : vjson::textOf(statusValue);
    // Only "paid" and "idle" have views of their own. A missing status counts as idle, and any
    // other text shows the cart.
    const View view = status == QLatin1String("paid")   ? View::paid
                      : status == QLatin1String("idle") ? View::idle
                                                        : View::cart;
    const double total = num(vjson::at(f, "total"));

    if (view == View::cart) {
        QList<CustomerItemsModel::Item> items;
        const Json &list = vjson::at(f, "items");
        if (list.is_array()) {
            items.reserve(qsizetype(list.size()));
            for (const Json &entry : list) {
                if (!entry.is_object())
                    continue;
                const Json &name = vjson::at(entry, "name");
                items.append({name.is_null() ? QString() : vjson::textOf(name), num(vjson::at(entry, "qty")),
                              num(vjson::at(entry, "amount"))});
            }
        }
        // Has to be read before the list is moved into the model on the next line.
        const bool none = items.isEmpty();
        _items->setItems(std::move(items));
        // The newest lines are at the end; the customer sees them.
        _list->scrollToBottom();
        _list->setVisible(!none);
        _empty->setVisible(none);

        const Json &qr = vjson::at(f, "pay_qr");
        // Anything but a string counts as no code, and then both the caption and the code are
        // hidden.
        _codeUrl = qr.is_string() ? vjson::textOf(qr) : QString();
        const Json &caption = vjson::at(f, "pay_label");
        const QString captionText = caption.is_string() ? vjson::textOf(caption) : QString();
        _codeCaption->setText(captionText.isEmpty() ? QStringLiteral("请扫码支付") : captionText);
        _codeCaption->setVisible(!_codeUrl.isEmpty());
        _code->setVisible(!_codeUrl.isEmpty());
        // Requested before _showCode asks for its state: a picture already loaded appears at once,
        // any other when the settled signal comes.
        if (!_codeUrl.isEmpty() && _loader)
            _loader->request(_codeUrl);
        _showCode(_codeUrl);

        _total->setText(money(total));
        // The new text does not resize the label, so no resize event would fit it.
        static_cast<FitLabel *>(_total)->fit();
        const double paid = num(vjson::at(f, "paid"));
        _paidLine->setText(QStringLiteral("已付 ") + money(paid));
        // The line appears once the payment covers the total: 50 of 80 stays hidden, 100 of 80 is
        // shown, and 0 of 0 is hidden by the first test.
        _paidLine->setVisible(paid > 0 && paid >= total);
    } else if (view == View::paid) {
        _paidAmount->setText(money(total));
        const double change = num(vjson::at(f, "change"));
        _paidChange->setText(QStringLiteral("找零 ") + money(change));
        // A sale without change, or a frame without the field, leaves the line out instead of
        // showing a zero.
        _paidChange->setVisible(change > 0);
    }

    _shopName->setText(shopName);
    _shopName->setVisible(!shopName.isEmpty());
    _welcome->setText(welcome.isEmpty() ? QStringLiteral("欢迎光临") : welcome);
    const bool slides = !adImages.isEmpty();
    _carousel->setImages(adImages, adInterval);
    if (view == View::idle && slides) {
        // Further idle frames must not throw the slides back to the first one. The visibility test
        // covers an idle view that had no slides until now: the view is the same, but the carousel
        // was stopped and hidden.
        if (_view != View::idle || !_carousel->isVisible())
            _carousel->restart();
        _carousel->show();
        _gradient->hide();
    } else {
        // Leaving the idle view ends the ticking; the next idle view starts at the first slide.
        _carousel->stop();
        _carousel->hide();
        _gradient->show();
    }
    // Held the previous view until here, since the test for restarting the slides compares against
    // it.
    _view = view;
    _stack->setCurrentWidget(view == View::cart ? _cartView : view == View::idle ? _idleView : _paidView);
    _gradient->setGeometry(_idleView->rect());
    _carousel->setGeometry(_idleView->rect());
    // Puts the gradient at the very bottom, under the carousel, which the constructor lowered
    // beneath the texts.
    _gradient->lower();
}

QAbstractItemModel *CustomerDisplayScreen::items() const
{
    return _items;
}

// Only watches the resize and passes the event on, so the idle view still handles it and lays out
// its texts.
bool CustomerDisplayScreen::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == _idleView && event->type() == QEvent::Resize) {
        _gradient->setGeometry(_idleView->rect());
        _carousel->setGeometry(_idleView->rect());
    }
    return QWidget::eventFilter(watched, event);
}

// Shows the code as the loader has it now: the picture, a failure text or nothing. Called for each
// cart frame and again whenever a picture settles.
void CustomerDisplayScreen::_showCode(const QString &url)
{
    if (url.isEmpty() || !_loader)
        return;
    // A QLabel shows either text or a picture, whichever was set last. So the text is cleared
    // before the picture is set, and the failure text is set after the picture is cleared.
    switch (_loader->state(url)) {
    case ImageLoader::State::ready:
        _code->setText(QString());
        _code->setPixmap(QPixmap::fromImage(
            _loader->image(url).scaled(_code->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
        break;
    case ImageLoader::State::failed:
        _code->setPixmap(QPixmap());
        _code->setText(QStringLiteral("收款码加载失败"));
        break;
    // While the picture is on its way the label is blank, so the code of an earlier payment does
    // not stay up to be scanned.
    default: _code->setPixmap(QPixmap()); _code->setText(QString());
    }
}

// ----- CustomerDisplayHost

CustomerDisplayHost::CustomerDisplayHost(WindowController controller, CustomerDisplayBus *bus, ImageLoader *images,
                                         VornClock *clock, QWidget *parent)
    : QWidget(parent)
    , _screen(new CustomerDisplayScreen(images, clock))
{
    setObjectName(QStringLiteral("customerDisplayHost"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ReadOnlyShell(_screen, this));
    if (bus) {
        // The bus keeps the callback and may call it when the host is already deleted; the guarded
        // pointer is null by then and the frame is dropped.
        QPointer<CustomerDisplayHost> self(this);
        bus->attachWindow(controller, [self](const Json &frame) {
            if (self)
                self->onFrame(frame);
        });
        // Asked for only after attaching, so the answer finds the callback. It lets a window
        // opened in the middle of a sale show that sale.
        bus->requestCurrentFrame(controller);
    }
}

// Merges a frame into what is remembered. A missing shop name, interval or slide list keeps its
// last value, and so does an empty shop name, but an empty slide array does clear the slides. The
// welcome is not remembered: without it the screen uses its default text.
void CustomerDisplayHost::onFrame(const Json &frame)
{
    _frame = frame;
    const Json &shop = vjson::at(frame, "shop_name");
    if (!shop.is_null() && !vjson::textOf(shop).isEmpty())
        _shopName = vjson::textOf(shop);
    const Json &welcome = vjson::at(frame, "welcome");
    _welcome = welcome.is_null() ? QString() : vjson::textOf(welcome);
    const Json &interval = vjson::at(frame, "ad_interval");
    if (interval.is_number()) {
        const double d = interval.get<double>();
        // Converting a double outside int's range is undefined, so it is limited first: 8.9
        // becomes 8 and 1e12 becomes 1000000. The carousel then applies its own limits.
        if (std::isfinite(d))
            _adInterval = int(std::clamp(std::trunc(d), -1e6, 1e6));
    }
    const Json &images = vjson::at(frame, "ad_images");
    if (images.is_array()) {
        QStringList list;
        for (const Json &image : images)
            list << vjson::textOf(image);
        _adImages = list;
    }
    _screen->setState(_frame, _shopName, _adImages, _welcome, _adInterval);
}

// ----- CustomerDisplayBootstrap

CustomerDisplayBootstrap::CustomerDisplayBootstrap(std::shared_ptr<WindowManager> windows, CustomerDisplayBus *bus,
                                                   ImageLoader *images, VornClock *clock, QWidget *parent)
    : QWidget(parent)
    , _windows(std::move(windows))
    , _bus(bus)
    , _images(images)
    , _clock(clock)
{
    setObjectName(QStringLiteral("customerDisplayBootstrap"));
    // Until the host or the error text is added, this background is what the window shows.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Colors::background());
    setPalette(pal);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // After the first frame is drawn.
    QMetaObject::invokeMethod(
        this, [this] { _resolve(); }, Qt::QueuedConnection);
}

// Runs once, queued by the constructor, and ends either with the host or with an error text in the
// layout; it does not try again.
QCoro::Task<> CustomerDisplayBootstrap::_resolve()
{
    // The widget may be deleted while the coroutine waits. The guarded pointer tells afterwards,
    // and the local copy of the shared pointer keeps the window manager alive until the answer is
    // there.
    QPointer<CustomerDisplayBootstrap> self(this);
    std::shared_ptr<WindowManager> windows = _windows;
    std::optional<WindowController> controller;
    try {
        // Thrown into the surrounding try, so a missing manager and one that fails both leave the
        // controller empty and end in the same message.
        if (!windows)
            throw WindowManagerError("no multi-window manager is installed");
        auto asking = windows->currentController();
        controller = co_await std::move(asking);
    } catch (const std::exception &) {
    }
    // Must come before any use of a member, since after the wait this object may no longer exist.
    if (!self)
        co_return;
    if (!controller) {
        _failed = true;
        auto *text = label(QStringLiteral("顾客显示屏初始化失败\n请关闭副屏后在设置中重新开启"),
                           sized(VornText::titleLarge().font, 28), Colors::text(), this, Qt::AlignCenter);
        text->setObjectName(QStringLiteral("customerDisplayError"));
        layout()->addWidget(text);
        co_return;
    }
    _host = new CustomerDisplayHost(*controller, _bus, _images, _clock, this);
    layout()->addWidget(_host);
}
