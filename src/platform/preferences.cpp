#include "platform/preferences.h"

namespace prefs_detail {

std::optional<QString> readValue(const QVariant &v, std::type_identity<QString>)
{
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

std::optional<qint64> readValue(const QVariant &v, std::type_identity<qint64>)
{
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!v.isValid() || !ok)
        return std::nullopt;
    return n;
}

std::optional<bool> readValue(const QVariant &v, std::type_identity<bool>)
{
    if (!v.isValid())
        return std::nullopt;
    // INI files hand back "true"/"false" as text; QVariant converts both forms.
    return v.toBool();
}

std::optional<QStringList> readValue(const QVariant &v, std::type_identity<QStringList>)
{
    if (!v.isValid())
        return std::nullopt;
    // An INI file stores a one-element list as a plain value and an empty list as nothing at all.
    if (v.typeId() == QMetaType::QString)
        return QStringList{v.toString()};
    return v.toStringList();
}

} // namespace prefs_detail

Preferences::Preferences()
    : _settings(std::make_unique<QSettings>())
{
}

Preferences::Preferences(const QString &path, QSettings::Format format)
    : _settings(std::make_unique<QSettings>(path, format))
{
}

Preferences::~Preferences() = default;

QString Preferences::location() const
{
    return _settings->fileName();
}

QVariant Preferences::_value(QLatin1StringView name) const
{
    return _settings->value(name);
}

void Preferences::_write(QLatin1StringView name, const QVariant &value)
{
    _settings->setValue(name, value);
    _settings->sync();
}

void Preferences::_remove(QLatin1StringView name)
{
    _settings->remove(name);
    _settings->sync();
}
