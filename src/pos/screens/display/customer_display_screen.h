#pragma once

#include "core/util/json.h"
#include "platform/pref_keys.h"
#include "platform/window_manager.h"

#include <QAbstractItemModel>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

class CustomerDisplayBus;
class ImageLoader;
class QLabel;
class QListView;
class QStackedLayout;
class QVariantAnimation;
class VornClock;
class VornClockTimer;
class CustomerItemsModel;

// Texts of the customer screen.
namespace CustomerDisplayText {
// "¥12.50"
QString money(double x);
// "2" for whole numbers, else "0.50".
QString fmtQty(double x);
// A JSON number as a real; anything else 0.
double num(const Json &value);
} // namespace CustomerDisplayText

// The idle screen's slides, each covering the whole area and cross-fading into the next. Only
// http and https addresses are loaded; a single slide stays put.
class AdCarousel final : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kFade{600};
    static constexpr int kMinInterval = 3;
    static constexpr int kMaxInterval = 30;

    AdCarousel(ImageLoader *images, VornClock *clock, QWidget *parent = nullptr);

    // A changed list keeps the slide position, taken modulo the new count.
    void setImages(const QStringList &images, int intervalSeconds);
    // From the first slide, ticking when there are at least two.
    void restart();
    void stop();

    const QStringList &images() const { return _images; }
    int index() const { return _index; }
    // The address of the slide shown, empty without slides.
    QString currentImage() const;
    bool isTicking() const;
    static int clampInterval(int seconds);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void _tick();
    void _schedule();
    void _request();

    ImageLoader *_loader;
    VornClockTimer *_timer;
    QVariantAnimation *_fade;
    QStringList _images;
    int _interval = int(PrefKeys::adInterval.fallback);
    int _index = 0;
    QString _previous;
    bool _running = false;
};

// What the customer sees, drawn from one display frame: the cart with the amount payable, the
// idle screen with the shop name and slides, or the green paid screen.
class CustomerDisplayScreen final : public QWidget {
    Q_OBJECT
public:
    enum class View { cart, idle, paid };

    CustomerDisplayScreen(ImageLoader *images, VornClock *clock, QWidget *parent = nullptr);

    void setState(const std::optional<Json> &frame, const QString &shopName, const QStringList &adImages,
                  const QString &welcome, int adInterval);

    View view() const { return _view; }
    AdCarousel *carousel() const { return _carousel; }
    // The cart lines shown: name, "x 2" (UserRole) and "¥7.60" (UserRole + 1).
    QAbstractItemModel *items() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *_buildCart();
    QWidget *_buildIdle();
    QWidget *_buildPaid();
    void _showCode(const QString &url);

    ImageLoader *_loader;
    View _view = View::idle;
    QStackedLayout *_stack;
    QWidget *_cartView;
    QWidget *_idleView;
    QWidget *_paidView;
    CustomerItemsModel *_items = nullptr;
    QListView *_list = nullptr;
    QLabel *_empty = nullptr;
    QLabel *_codeCaption = nullptr;
    QLabel *_code = nullptr;
    QLabel *_total = nullptr;
    QLabel *_paidLine = nullptr;
    QString _codeUrl;
    AdCarousel *_carousel = nullptr;
    QWidget *_gradient = nullptr;
    QLabel *_shopName = nullptr;
    QLabel *_welcome = nullptr;
    QLabel *_paidAmount = nullptr;
    QLabel *_paidChange = nullptr;
};

// Keeps the last frame and the values that last between frames, and shows the screen read-only.
class CustomerDisplayHost final : public QWidget {
    Q_OBJECT
public:
    CustomerDisplayHost(WindowController controller, CustomerDisplayBus *bus, ImageLoader *images, VornClock *clock,
                        QWidget *parent = nullptr);

    void onFrame(const Json &frame);

    const std::optional<Json> &frame() const { return _frame; }
    const QString &shopName() const { return _shopName; }
    const QString &welcome() const { return _welcome; }
    int adInterval() const { return _adInterval; }
    const QStringList &adImages() const { return _adImages; }
    CustomerDisplayScreen *screen() const { return _screen; }

private:
    std::optional<Json> _frame;
    QString _shopName;
    QString _welcome;
    int _adInterval = int(PrefKeys::adInterval.fallback);
    QStringList _adImages;
    CustomerDisplayScreen *_screen;
};

// The customer window's start screen: finds this window's controller once the first frame is
// drawn, then hosts the display; without one it says so.
class CustomerDisplayBootstrap final : public QWidget {
    Q_OBJECT
public:
    CustomerDisplayBootstrap(std::shared_ptr<WindowManager> windows, CustomerDisplayBus *bus, ImageLoader *images,
                             VornClock *clock, QWidget *parent = nullptr);

    CustomerDisplayHost *host() const { return _host; }
    bool failed() const { return _failed; }

private:
    QCoro::Task<> _resolve();

    std::shared_ptr<WindowManager> _windows;
    CustomerDisplayBus *_bus;
    ImageLoader *_images;
    VornClock *_clock;
    CustomerDisplayHost *_host = nullptr;
    bool _failed = false;
};
