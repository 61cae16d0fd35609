#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// The persistent key-value preference store. Writes are synchronous and flushed right away, so a
// value written before a crash is there at the next start.
class Preferences final {
public:
    // The platform's native store for this application.
    Preferences();
    // A store in an INI file of its own (tests, tools).
    explicit Preferences(const QString &iniPath);
    ~Preferences();

    Preferences(const Preferences &) = delete;
    Preferences &operator=(const Preferences &) = delete;

    bool contains(const QString &key) const;

    std::optional<QString> text(const QString &key) const;
    void setText(const QString &key, const QString &value);

    std::optional<qint64> integer(const QString &key) const;
    void setInteger(const QString &key, qint64 value);

    std::optional<bool> flag(const QString &key) const;
    void setFlag(const QString &key, bool value);

    std::optional<QStringList> textList(const QString &key) const;
    void setTextList(const QString &key, const QStringList &value);

    void remove(const QString &key);

    QString location() const;

private:
    void _write(const QString &key, const QVariant &value);

    std::unique_ptr<QSettings> _settings;
};
