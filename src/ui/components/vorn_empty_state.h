#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;
class QSpacerItem;
class QVBoxLayout;

// A placeholder for an empty or failed list that adapts to the height it is given.
class VornEmptyState final : public QWidget {
    Q_OBJECT
public:
    struct Metrics {
        int verticalPadding;
        int horizontalPadding;
        int circle; // 0: no icon
        int iconSize;
        int gapUnderIcon;
        bool description;
        int gapBeforeAction;
        bool compactAction;
        bool operator==(const Metrics &) const = default;
    };

    // The layout for a slot of height (absent: unbounded).
    static Metrics metricsFor(std::optional<int> height, bool compact);

    VornEmptyState(const QString &title, const std::optional<QString> &description = std::nullopt,
                   const QString &icon = QStringLiteral("inbox"),
                   const std::optional<QString> &actionLabel = std::nullopt, std::function<void()> onAction = {},
                   bool compact = false, QWidget *parent = nullptr);

    // In a slot without a height limit (inside a scrolling list, say) the unbounded layout applies.
    void setUnbounded(bool unbounded);
    Metrics currentMetrics() const { return _metrics; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void _apply(const Metrics &metrics);

    bool _compact;
    bool _unbounded = false;
    QString _iconName;
    Metrics _metrics{};
    QVBoxLayout *_layout;
    QLabel *_icon;
    QLabel *_title;
    QLabel *_description;
    QPushButton *_action = nullptr;
    QSpacerItem *_actionGap = nullptr;
};
