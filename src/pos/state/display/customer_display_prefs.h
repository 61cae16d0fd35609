#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class Preferences;

// Which screen the customer window was last placed on.
class PosLayoutPrefs final {
public:
    explicit PosLayoutPrefs(Preferences *preferences);

    // Absent when missing or empty.
    std::optional<QString> customerDisplayId() const;
    // Blank ids remove the preference; any other id is stored as given.
    void saveCustomerDisplayId(const QString &id);

private:
    Preferences *_preferences;
};

// What the customer screen shows when idle: slides, their interval and the welcome text.
class CustomerDisplayPrefs final {
public:
    static constexpr int kMinInterval = 3;
    static constexpr int kMaxInterval = 30;

    explicit CustomerDisplayPrefs(Preferences *preferences);

    bool adsEnabled() const;
    int intervalSeconds() const;
    QString welcome() const;
    QStringList ads() const;

    void setAdsEnabled(bool enabled);
    // Clamped to 3 … 30 seconds.
    void saveIntervalSeconds(int seconds);
    // Trimmed; an empty text removes the key.
    void saveWelcome(const QString &text);
    // Each entry trimmed, empty ones dropped.
    void saveAds(const QStringList &ads);

private:
    Preferences *_preferences;
};
