/*
 * Keeps typed values in a QSettings object, either the platform's native store or a named INI
 * file. Getters return nullopt for a missing key, so callers can tell it from a stored zero or
 * false. Setters go through _write(), which syncs after each change.
 */
#include "platform/preferences.h"

Preferences::Preferences()
    : _settings(std::make_unique<QSettings>())
{
}

Preferences::Preferences(const QString &iniPath)
    : _settings(std::make_unique<QSettings>(iniPath, QSettings::IniFormat))
{
}

Preferences::~Preferences() = default;

bool Preferences::contains(const QString &key) const
{
    return _settings->contains(key);
}

std::optional<QString> Preferences::text(const QString &key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void Preferences::setText(const QString &key, const QString &value)
{
    _write(key, value);
}

std::optional<qint64> Preferences::integer(const QString &key) const
{
    const QVariant v = _settings->value(key);
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    // The text "42" from an INI file gives 42, while "abc" clears ok and yields nullopt rather
    // than a misleading 0.
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

void Preferences::setInteger(const QString &key, qint64 value)
{
    _write(key, value);
}

std::optional<bool> Preferences::flag(const QString &key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    // INI files hand back "true"/"false" as text; QVariant converts both forms.
    return v.toBool();
}

void Preferences::setFlag(const QString &key, bool value)
{
    _write(key, value);
}

std::optional<QStringList> Preferences::textList(const QString &key) const
{
    const QVariant v = _settings->value(key);
    if (!v.isValid())
        return std::nullopt;
    // An INI file stores a one-element list as a plain value and an empty list as nothing at all.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    // Other types go through QVariant's own conversion, which gives an empty list when the value
    // cannot become one.
    return v.toStringList();
}

void Preferences::setTextList(const QString &key, const QStringList &value)
{
    _write(key, value);
}

void Preferences::remove(const QString &key)
{
    _settings->remove(key);
    _settings->sync();
}

QString Preferences::location() const
{
    return _settings->fileName();
}

void Preferences::_write(const QString &key, const QVariant &value)
{
    _settings->setValue(key, value);
    // setValue() alone may stay in memory until QSettings syncs on its own; sync() writes now and
    // also picks up changes other processes made.
    _settings->sync();
}
