/*
 * Reads and writes the customer screen's settings in the shared preferences store. Nothing is
 * cached here: each getter reads the store and each setter writes to it at once. Input is cleaned
 * up when saved, so the getters hand back stored values almost as they are.
 */
#include "pos/state/display/customer_display_prefs.h"

#include "platform/pref_keys.h"

#include <algorithm>

PosLayoutPrefs::PosLayoutPrefs(Preferences *preferences)
    : _preferences(preferences)
{
}

std::optional<QString> PosLayoutPrefs::customerDisplayId() const
{
    const QString id = _preferences->get(PrefKeys::customerDisplayId);
    // An empty stored id means no screen was chosen, so callers get an absent value instead of an
    // id that matches nothing.
    if (id.isEmpty())
        return std::nullopt;
    return id;
}

void PosLayoutPrefs::saveCustomerDisplayId(const QString &id)
{
    if (id.trimmed().isEmpty())
        _preferences->remove(PrefKeys::customerDisplayId);
    else
        _preferences->set(PrefKeys::customerDisplayId, id);
}

CustomerDisplayPrefs::CustomerDisplayPrefs(Preferences *preferences)
    : _preferences(preferences)
{
}

bool CustomerDisplayPrefs::adsEnabled() const
{
    return _preferences->get(PrefKeys::adsEnabled);
}

int CustomerDisplayPrefs::intervalSeconds() const
{
    // Not clamped on reading; the range is kept by saveIntervalSeconds alone.
    return int(_preferences->get(PrefKeys::adInterval));
}

QString CustomerDisplayPrefs::welcome() const
{
    return _preferences->get(PrefKeys::welcomeText);
}

QStringList CustomerDisplayPrefs::ads() const
{
    return _preferences->get(PrefKeys::adImages);
}

void CustomerDisplayPrefs::setAdsEnabled(bool enabled)
{
    _preferences->set(PrefKeys::adsEnabled, enabled);
}

void CustomerDisplayPrefs::saveIntervalSeconds(int seconds)
{
    // 1 is stored as 3 and 45 as 30.
    _preferences->set(PrefKeys::adInterval, std::clamp(seconds, kMinInterval, kMaxInterval));
}

void CustomerDisplayPrefs::saveWelcome(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        _preferences->remove(PrefKeys::welcomeText);
    else
        _preferences->set(PrefKeys::welcomeText, trimmed);
}

void CustomerDisplayPrefs::saveAds(const QStringList &ads)
{
    QStringList kept;
    for (const QString &ad : ads) {
        const QString trimmed = ad.trimmed();
        if (!trimmed.isEmpty())
            kept << trimmed;
    }
    // Stored even when empty, so clearing the slides leaves an empty list under the key rather
    // than removing it.
    _preferences->set(PrefKeys::adImages, kept);
}
