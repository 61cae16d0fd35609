#pragma once

#include <QLatin1StringView>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>
#include <type_traits>

// One stored preference: its name in the store, the kind of value it holds (T) and what reading it
// gives while the store has no usable value. Where "not set" means something of its own, T is
// std::optional<...> and the fallback is nothing. Every key of the till is in pref_keys.h.
template <typename T>
struct PrefKey {
    QLatin1StringView name;
    T fallback;
};

namespace prefs_detail {

// How each kind is kept in the store: text as text, integers as integers, flags as booleans and
// lists as string lists. A stored value that cannot be read as the kind counts as absent.
std::optional<QString> readValue(const QVariant &v, std::type_identity<QString>);
std::optional<qint64> readValue(const QVariant &v, std::type_identity<qint64>);
std::optional<bool> readValue(const QVariant &v, std::type_identity<bool>);
std::optional<QStringList> readValue(const QVariant &v, std::type_identity<QStringList>);

template <typename T>
struct Stored {
    using type = T;
};
template <typename T>
struct Stored<std::optional<T>> {
    using type = T;
};

} // namespace prefs_detail

// The persistent key-value preference store. Writes are synchronous and flushed right away, so a
// value written before a crash is there at the next start.
class Preferences final {
public:
    // The platform's native store for this application.
    Preferences();
    // A store in a file of its own (tests, tools), INI unless told.
    explicit Preferences(const QString &path, QSettings::Format format = QSettings::IniFormat);
    ~Preferences();

    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    // The stored value, or the key's fallback when there is none that reads as its kind.
    template <typename T>
    T get(const PrefKey<T> &key) const
    {
        using V = typename prefs_detail::Stored<T>::type;
        if (std::optional<V> stored = prefs_detail::readValue(_value(key.name), std::type_identity<V>{}))
            return std::move(*stored);
        return key.fallback;
    }

    // Writing nothing to an optional key removes it.
    template <typename T>
    void set(const PrefKey<T> &key, const std::type_identity_t<T> &value)
    {
        if constexpr (std::is_same_v<T, typename prefs_detail::Stored<T>::type>) {
            _write(key.name, QVariant::fromValue(value));
        } else if (value) {
            _write(key.name, QVariant::fromValue(*value));
        } else {
            _remove(key.name);
        }
    }

    template <typename T>
    void remove(const PrefKey<T> &key)
    {
        _remove(key.name);
    }

    // Whether anything is stored under the key, readable or not.
    template <typename T>
    bool contains(const PrefKey<T> &key) const
    {
        return _settings->contains(key.name);
    }

    QString location() const;

private:
    QVariant _value(QLatin1StringView name) const;
    void _write(QLatin1StringView name, const QVariant &value);
    void _remove(QLatin1StringView name);

    std::unique_ptr<QSettings> _settings;
};
