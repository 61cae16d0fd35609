#pragma once

#include <QWidget>

// What the till shows while the stored login is being restored: the brand and a spinner, so the
// window is never empty during the wait.
class RestoreSplash final : public QWidget {
    Q_OBJECT
public:
    static inline const QString kText = QStringLiteral("正在恢复登录…");

    explicit RestoreSplash(QWidget *parent = nullptr);
};
