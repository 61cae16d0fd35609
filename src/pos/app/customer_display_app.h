#pragma once

#include <QWidget>

// The application shell of the customer-display role: dark, Chinese, and fed only through the
// display link; it has no session, API client or cart of its own.
class CustomerDisplayApp final : public QWidget {
    Q_OBJECT
public:
    explicit CustomerDisplayApp(QWidget *parent = nullptr);
};
