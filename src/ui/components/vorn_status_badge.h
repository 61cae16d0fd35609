#pragma once

#include <QWidget>

// Five kinds in fixed positions; the screens use `active` (blue).
enum class VornStatusKind { neutral, pending, active, positive, inactive };

QColor statusKindColor(VornStatusKind kind);

// A small tinted badge: "默认", "会员", a count.
class VornStatusBadge final : public QWidget {
    Q_OBJECT
public:
    VornStatusBadge(const QString &badgeText, VornStatusKind badgeKind, QWidget *parent = nullptr);

    QString badgeText() const { return _text; }
    VornStatusKind badgeKind() const { return _kind; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QFont _font() const;

    QString _text;
    VornStatusKind _kind;
};
