#pragma once

#include "platform/method_channel.h"

#include <QVariantList>

class QWidget;

// The host's own channel "quorvel/display": lists the connected screens and moves the customer
// window onto one of them. It keeps no state; windows are found by their object names only.
class DisplayChannel final {
public:
    static inline const QString kCustomerWindowName = QStringLiteral("quorvel_customer_display_window");
    static inline const QString kMainWindowName = QStringLiteral("quorvel_main_window");

    static void registerOn(MethodChannel &channel);
    static QCoro::Task<MethodResult> handle(QString method, QVariant arguments);

    // One record per screen in the system's order, the primary first.
    static QVariantList listDisplays();
    // False when there is no customer window, no such screen, or the screen is the till's own.
    static bool moveWindow(const QString &displayId, bool fullscreen, bool frameless);
    // The screen index in "screen-3", "3" or "screen-+3"; 0 when it does not read as a number.
    static int screenIndex(const QString &displayId);
    static QWidget *findCustomerWindow();
    static QWidget *findMainWindow();
};
