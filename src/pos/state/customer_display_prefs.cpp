/*
 * Reads and writes the customer screen's settings through a Preferences store that both classes
 * point to but do not own. Nothing is cached, so each getter asks the store again and supplies a
 * default when the key is absent. Cleaning happens on the way in: the save methods trim, clamp or
 * drop values before they are stored.
 */
#include "pos/state/customer_display_prefs.h"

#include "platform/preferences.h"

#include <algorithm>

PosLayoutPrefs::PosLayoutPrefs(Preferences *preferences)
    : _preferences(preferences)
{
}

std::optional<QString> PosLayoutPrefs::customerDisplayId() const
{
    const std::optional<QString> id = _preferences->text(kCustomerDisplayIdKey);
    if (!id || id->isEmpty())
        return std::nullopt;
    return id;
}

void PosLayoutPrefs::saveCustomerDisplayId(const QString &id)
{
    if (id.trimmed().isEmpty())
        _preferences->remove(kCustomerDisplayIdKey);
    else
        _preferences->setText(kCustomerDisplayIdKey, id);
}

CustomerDisplayPrefs::CustomerDisplayPrefs(Preferences *preferences)
    : _preferences(preferences)
{
}

bool CustomerDisplayPrefs::adsEnabled() const
{
    return _preferences->flag(kAdsEnabledKey).value_or(true);
}

int CustomerDisplayPrefs::intervalSeconds() const
{
    // The range is applied on saving only; a stored number comes back as it is, and 6 stands in
    // for a missing one.
    return int(_preferences->integer(kAdIntervalKey).value_or(kDefaultInterval));
}

QString CustomerDisplayPrefs::welcome() const
{
    return _preferences->text(kWelcomeKey).value_or(QString());
}

QStringList CustomerDisplayPrefs::ads() const
{
    return _preferences->textList(kAdImagesKey).value_or(QStringList());
}

void CustomerDisplayPrefs::setAdsEnabled(bool enabled)
{
    _preferences->setFlag(kAdsEnabledKey, enabled);
}

void CustomerDisplayPrefs::saveIntervalSeconds(int seconds)
{
    _preferences->setInteger(kAdIntervalKey, std::clamp(seconds, kMinInterval, kMaxInterval));
}

void CustomerDisplayPrefs::saveWelcome(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        _preferences->remove(kWelcomeKey);
    else
        _preferences->setText(kWelcomeKey, trimmed);
}

void CustomerDisplayPrefs::saveAds(const QStringList &ads)
{
    QStringList kept;
    for (const QString &ad : ads) {
        const QString trimmed = ad.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    // An empty list is still stored, whereas a blank welcome text removes its key.
    _preferences->setTextList(kAdImagesKey, kept);
}
