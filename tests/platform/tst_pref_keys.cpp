/*
 * Pins down how each preference key is stored, so that a till keeps its settings when the program
 * is replaced. Two tables drive the tests: one holds the answer of each key on an empty store, the
 * other holds values as they lie in an existing store and what must be read from them. Keys are
 * reached by name through a map built from the key tuple, which lets one test body serve keys of
 * different types. Reading and writing are tried both with INI files and with a binary format that
 * keeps value types. A separate test compares the names in both tables with the tuple, so a new
 * key without rows fails.
 */
#include "platform/pref_keys.h"

#include <QDataStream>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <tuple>

namespace {

// A store that keeps every value with its type, as the macOS property list does; INI keeps text.
bool readTyped(QIODevice &device, QSettings::SettingsMap &map)
{
    QDataStream in(&device);
    in >> map;
    // The stream keeps its first error, so one check after reading covers the whole map. Returning
    // false tells QSettings that the file could not be parsed.
    return in.status() == QDataStream::Ok;
}

bool writeTyped(QIODevice &device, const QSettings::SettingsMap &map)
{
    QDataStream out(&device);
    out << map;
    return out.status() == QDataStream::Ok;
}

QSettings::Format typedFormat()
{
    // Registered once, on first use. Each further call to registerFormat would add another format
    // and return a different value, and files must be written and read back with the same one.
    static const QSettings::Format format = QSettings::registerFormat(QStringLiteral("typed"), readTyped, writeTyped);
    return format;
}

template <typename T>
QVariant variantOf(const T &value)
{
    // Takes keys whose get() returns a plain value; the QVariant then carries exactly that type,
    // which the comparisons check.
    return QVariant::fromValue(value);
}

template <typename T>
QVariant variantOf(const std::optional<T> &value)
{
    // The compiler prefers this overload for optionals because it is more specialized. Without it
    // the QVariant would hold the std::optional itself and never match a table row. An empty
    // optional becomes an invalid QVariant, the mark for "nothing" in the tables.
    return value ? QVariant::fromValue(*value) : QVariant();
}

// A key of the table reached by its name, its values carried as QVariants of the stored kind.
struct Access {
    std::function<QVariant(const Preferences &)> read;
    std::function<void(Preferences &, const QVariant &)> write;
};

// Expands the key tuple into one map entry per key. The lambdas capture each key by reference,
// which stays valid after the return because PrefKeys::all has static storage. Inserting a name
// twice replaces the first entry, so a duplicate name makes the map smaller than the tuple;
// everyKeyHasItsRows relies on that.
QMap<QString, Access> tableByName()
{
    QMap<QString, Access> keys;
    std::apply(
        [&](const auto &...key) {
            (keys.insert(QString(key.name), Access{[&key](const Preferences &p) { return variantOf(p.get(key)); },
                                                   [&key](Preferences &p, const QVariant &v) {
                                                       using Kind =
                                                           typename prefs_detail::Stored<decltype(key.fallback)>::type;
                                                       // The cast yields the type set() expects for this
                                                       // key. An invalid QVariant or failed conversion
                                                       // yields a default value such as 0 or an empty
                                                       // string, so this path cannot be used to clear a
                                                       // key.
                                                       p.set(key, qvariant_cast<Kind>(v));
                                                   }}),
             ...);
        },
        PrefKeys::all);
    return keys;
}

struct DefaultRow {
    const char *name;
    QVariant value; // invalid: nothing
};

const QList<DefaultRow> &defaultRows()
{
    // QString() here is a valid QVariant holding an empty string and differs from QVariant(),
    // which means the key returns nothing. The ad interval is built as qint64 because a bare 6
    // would be an int, and the comparison also checks the type.
    static const QList<DefaultRow> rows = {
        {"vorn_api_base_url", QString()},
        {"vorn_user_json", QVariant()},
        {"vorn_enterprise_name", QVariant()},
        {"vorn_current_store_id", QVariant()},
        {"vorn_store_name", QStringLiteral("当前门店")},
        {"vorn_permissions", QStringList()},
        {"vorn_enabled_plugins", QStringList()},
        {"pos_warehouse_id", QVariant()},
        {"pos_printer_endpoint", QString()},
        {"pos_auto_print", true},
        {"pos_auto_drawer", true},
        {"pos_drawer_every_sale", false},
        {"pos_offline_receipt", true},
        {"pos_window_full_screen", false},
        {"pos_window_maximized", true},
        {"pos_window_geometry", QString()},
        {"wechat/till_id", QString()},
        {"pos_customer_display_id", QString()},
        {"cd_ads_enabled", true},
        {"cd_ad_interval", QVariant::fromValue<qint64>(6)},
        {"cd_welcome_text", QString()},
        {"cd_ad_images", QStringList()},
    };
    return rows;
}

// Values as earlier versions of the till put them into the store: text with setText, integers as
// qint64, flags as bool, lists as string lists. Rows not "ours" were put there by hand or damaged.
struct StoredRow {
    const char *name;
    // Tells rows of the same key apart in the test output, as in "ini pos_auto_print off as text".
    const char *label;
    QVariant written;
    // Differs from the written value where the stored data does not fit the key: "soon" under
    // cd_ad_interval reads as the fallback 6, and "main" under pos_warehouse_id reads as nothing.
    QVariant read; // invalid: nothing
    // False keeps the row out of the write test and out of the count of covered keys; the read
    // test still uses it.
    bool ours = true;
};

const QList<StoredRow> &earlierStores()
{
    static const QList<StoredRow> rows = {
        {"vorn_api_base_url", "address", QStringLiteral("https://收银.cn/api"), QStringLiteral("https://收银.cn/api")},
        {"vorn_api_base_url", "built-in", QString(), QString()},
        {"vorn_user_json", "profile", QStringLiteral(R"({"id":7,"name":"王小明","department_name":"前台, 一楼"})"),
         QStringLiteral(R"({"id":7,"name":"王小明","department_name":"前台, 一楼"})")},
        {"vorn_user_json", "no user", QStringLiteral("{}"), QStringLiteral("{}")},
        {"vorn_enterprise_name", "name", QStringLiteral("翎岫便利"), QStringLiteral("翎岫便利")},
        {"vorn_current_store_id", "beyond doubles", QVariant::fromValue<qint64>(9007199254740993),
         QVariant::fromValue<qint64>(9007199254740993)},
        {"vorn_store_name", "name", QStringLiteral("一号店"), QStringLiteral("一号店")},
        {"vorn_permissions", "one", QStringList{QStringLiteral("*")}, QStringList{QStringLiteral("*")}},
        {"vorn_permissions", "none", QStringList(), QStringList()},
        {"vorn_enabled_plugins", "two", QStringList{QStringLiteral("lot_expiry"), QStringLiteral("supermarket_life")},
         QStringList{QStringLiteral("lot_expiry"), QStringLiteral("supermarket_life")}},
        {"pos_warehouse_id", "id", QVariant::fromValue<qint64>(3), QVariant::fromValue<qint64>(3)},
        {"pos_warehouse_id", "not a number", QStringLiteral("main"), QVariant(), false},
        {"pos_printer_endpoint", "network",
         QStringLiteral(R"({"host":"192.168.1.50","port":9100,"cash_drawer_pin":0,"paper_width":32,)"
                        R"("channel":"network","device_path":"","cups_queue":"","beep_on_scan":true})"),
         QStringLiteral(R"({"host":"192.168.1.50","port":9100,"cash_drawer_pin":0,"paper_width":32,)"
                        R"("channel":"network","device_path":"","cups_queue":"","beep_on_scan":true})")},
        {"pos_auto_print", "off", false, false},
        {"pos_auto_print", "off as text", QStringLiteral("false"), false, false},
        {"pos_auto_drawer", "off", false, false},
        {"pos_drawer_every_sale", "on", true, true},
        {"pos_offline_receipt", "off", false, false},
        {"pos_window_full_screen", "on", true, true},
        {"pos_window_maximized", "off", false, false},
        {"pos_window_geometry", "geometry", QStringLiteral("10,20,1024,700"), QStringLiteral("10,20,1024,700")},
        {"wechat/till_id", "id", QStringLiteral("7QK2M9XA"), QStringLiteral("7QK2M9XA")},
        {"pos_customer_display_id", "screen", QStringLiteral("screen-2"), QStringLiteral("screen-2")},
        {"cd_ads_enabled", "off", false, false},
        {"cd_ad_interval", "seconds", QVariant::fromValue<qint64>(12), QVariant::fromValue<qint64>(12)},
        {"cd_ad_interval", "not a number", QStringLiteral("soon"), QVariant::fromValue<qint64>(6), false},
        {"cd_welcome_text", "text", QStringLiteral("欢迎光临本店"), QStringLiteral("欢迎光临本店")},
        {"cd_ad_images", "two", QStringList{QStringLiteral("https://a/1.jpg"), QStringLiteral("https://a/2.jpg")},
         QStringList{QStringLiteral("https://a/1.jpg"), QStringLiteral("https://a/2.jpg")}},
        {"cd_ad_images", "one", QStringList{QStringLiteral("https://a/only.jpg")},
         QStringList{QStringLiteral("https://a/only.jpg")}},
        {"cd_ad_images", "none", QStringList(), QStringList()},
    };
    return rows;
}

// The same kind and the same value.
#define COMPARE_STORED(actual, expected)                                                                               \
    do {                                                                                                               \
        const QVariant a_ = (actual);                                                                                  \
        const QVariant e_ = (expected);                                                                                \
        QCOMPARE(QByteArray(a_.metaType().name()), QByteArray(e_.metaType().name()));                                  \
        QCOMPARE(a_, e_);                                                                                              \
    } while (false)

// Declares the two columns shared by the read and write tests. Rows must stream the format first
// and the name second, then the columns the caller adds. The format travels as an int and is cast
// back in the test.
void addFormatColumns()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<QString>("name");
}

} // namespace

class TestPrefKeys final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void everyKeyHasItsRows();
    void defaults_data();
    void defaults();
    void readsWhatEarlierVersionsStored_data();
    void readsWhatEarlierVersionsStored();
    void writesWhatEarlierVersionsStored_data();
    void writesWhatEarlierVersionsStored();

private:
    QTemporaryDir _dir;
    // Qt Test runs all rows on one object, so the counter keeps rising and no test gets a file
    // that an earlier row has used.
    int _files = 0;
    QString _nextFile() { return _dir.filePath(QStringLiteral("prefs-%1").arg(++_files)); }
};

// Compares the names as sets, which fails in both directions: for a key without a row, and for a
// row whose key has been removed or renamed.
void TestPrefKeys::everyKeyHasItsRows()
{
    const QMap<QString, Access> table = tableByName();
    // No two keys share a name.
    QCOMPARE(table.size(), int(std::tuple_size_v<std::remove_cvref_t<decltype(PrefKeys::all)>>));

    const QSet<QString> names(table.keyBegin(), table.keyEnd());
    QSet<QString> withDefault;
    for (const DefaultRow &row : defaultRows())
        withDefault << QString::fromLatin1(row.name);
    QSet<QString> withStored;
    for (const StoredRow &row : earlierStores()) {
        // A key covered only by damaged or hand-made values does not count, since the write test
        // would then skip it.
        if (row.ours)
            withStored << QString::fromLatin1(row.name);
    }
    QCOMPARE(withDefault, names);
    QCOMPARE(withStored, names);
}

void TestPrefKeys::defaults_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    for (const DefaultRow &row : defaultRows())
        QTest::newRow(row.name) << QString::fromLatin1(row.name) << row.value;
}

void TestPrefKeys::defaults()
{
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    const Access key = tableByName().value(name);
    // An unknown name gives an Access with empty functions, and calling one would throw. Checking
    // first names the key in the failure.
    QVERIFY2(key.read, qPrintable(name));
    // Nothing has been written to this path, so the answer can only come from the key's fallback.
    Preferences empty(_nextFile());
    COMPARE_STORED(key.read(empty), value);
}

void TestPrefKeys::readsWhatEarlierVersionsStored_data()
{
    addFormatColumns();
    QTest::addColumn<QVariant>("written");
    QTest::addColumn<QVariant>("read");
    for (const auto &[format, formatName] :
         {std::pair{int(QSettings::IniFormat), "ini"}, std::pair{int(typedFormat()), "typed"}}) {
        // Rows that are not "ours" are included here: a damaged entry must still give a defined
        // answer.
        for (const StoredRow &row : earlierStores())
            QTest::addRow("%s %s %s", formatName, row.name, row.label)
                << format << QString::fromLatin1(row.name) << row.written << row.read;
    }
}

void TestPrefKeys::readsWhatEarlierVersionsStored()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QVariant, written);
    QFETCH(QVariant, read);

    const QString path = _nextFile();
    {
        // The value goes in through plain QSettings, so a mistake shared by the reading and
        // writing sides of Preferences cannot hide itself. The block ends the object, which
        // flushes the file before Preferences opens it.
        QSettings earlier(path, QSettings::Format(format));
        earlier.setValue(name, written);
    }
    Preferences prefs(path, QSettings::Format(format));
    // Type and value must both match: a flag that came back as the text "false" instead of a bool
    // would fail.
    COMPARE_STORED(tableByName().value(name).read(prefs), read);
}

void TestPrefKeys::writesWhatEarlierVersionsStored_data()
{
    addFormatColumns();
    QTest::addColumn<QVariant>("written");
    for (const auto &[format, formatName] :
         {std::pair{int(QSettings::IniFormat), "ini"}, std::pair{int(typedFormat()), "typed"}}) {
        for (const StoredRow &row : earlierStores()) {
            // Other rows cannot be reproduced through a typed key. "main" for pos_warehouse_id,
            // for example, would be cast to a number and written as 0.
            if (row.ours)
                QTest::addRow("%s %s %s", formatName, row.name, row.label)
                    << format << QString::fromLatin1(row.name) << row.written;
        }
    }
}

// Writes the same value twice, once directly with QSettings and once through the key, into
// separate files, and then compares the two.
void TestPrefKeys::writesWhatEarlierVersionsStored()
{
    QFETCH(int, format);
    QFETCH(QString, name);
    QFETCH(QVariant, written);

    const QString earlierPath = _nextFile();
    {
        QSettings earlier(earlierPath, QSettings::Format(format));
        earlier.setValue(name, written);
    }
    const QString path = _nextFile();
    {
        // Preferences must be destroyed before the file is opened below, so that its pending write
        // has reached the disk.
        Preferences prefs(path, QSettings::Format(format));
        tableByName().value(name).write(prefs, written);
    }
    // The same value of the same type, and in the same bytes on disk.
    const QSettings earlier(earlierPath, QSettings::Format(format));
    const QSettings now(path, QSettings::Format(format));
    // Checked before the bytes because a difference in type or value gives a more readable failure
    // than two differing files.
    COMPARE_STORED(now.value(name), earlier.value(name));
    QFile earlierFile(earlierPath);
    QFile nowFile(path);
    QVERIFY(earlierFile.open(QIODevice::ReadOnly));
    QVERIFY(nowFile.open(QIODevice::ReadOnly));
    // Equal bytes show that the key adds no extra entries and uses the same encoding, which
    // comparing the one value would not reveal.
    QCOMPARE(nowFile.readAll(), earlierFile.readAll());
}

QTEST_GUILESS_MAIN(TestPrefKeys)
#include "tst_pref_keys.moc"
