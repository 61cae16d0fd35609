#include "pos/screens/sale/variant_picker_dialog.h"
#include "ui/tokens/vorn_theme.h"

#include "test_support.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

using testing::await;

namespace {

const char *kThree = R"([{"id":1,"color":"红","size":"S","barcode":"B1","variant_code":"V1","retail_price":10},
  {"id":2,"color":"红","size":"M","retail_price":"12"},{"id":3,"color":"蓝","size":"M","retail_price":13}])";

ProductRow product(const char *variants, const char *name = "\"T恤\"")
{
    return ProductRow::fromJson(vjson::parse(QByteArray("{\"name\":") + name + ",\"variants\":" + variants + "}"));
}

QList<QAbstractButton *> chips(QWidget *dialog, const char *name)
{
    return dialog->findChildren<QAbstractButton *>(QLatin1String(name));
}

QStringList sl(std::initializer_list<const char *> texts)
{
    QStringList out;
    for (const char *t : texts)
        out << QString::fromUtf8(t);
    return out;
}

// Replaced widgets are hidden at once and deleted later: only shown ones count.
bool present(QWidget *dialog, const char *name)
{
    for (QWidget *w : dialog->findChildren<QWidget *>(QLatin1String(name))) {
        if (!w->isHidden())
            return true;
    }
    return false;
}

} // namespace

class TestVariantPicker final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void picks_data();
    void picks();
    void titleAndCount();
    void chosenThroughTheScreen();
    void cancelGivesNothing();
    void showsStockAndFitsWithoutScrolling();
};

void TestVariantPicker::initTestCase()
{
    VornTheme::install(VornTheme::light());
}

// Each row: the variants, the picks ("c:颜色" or "s:尺码"), then what the dialog offers and holds.
void TestVariantPicker::picks_data()
{
    QTest::addColumn<QByteArray>("variants");
    QTest::addColumn<QStringList>("picks");
    QTest::addColumn<QStringList>("colors");
    QTest::addColumn<QStringList>("sizes");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("size");
    QTest::addColumn<qint64>("current"); // -1: none
    QTest::addColumn<bool>("noCombo");

    QTest::newRow("nothing chosen at first") << QByteArray(kThree) << QStringList() << sl({"红", "蓝"})
                                             << sl({"S", "M"}) << QString() << QString() << qint64(-1) << false;
    QTest::newRow("red offers S and M and takes S")
        << QByteArray(kThree) << sl({"c:红"}) << sl({"红", "蓝"}) << sl({"S", "M"}) << "红"
        << "S" << qint64(1) << false;
    QTest::newRow("M then blue keeps M") << QByteArray(kThree) << sl({"c:红", "s:M", "c:蓝"}) << sl({"红", "蓝"})
                                         << sl({"M"}) << "蓝"
                                         << "M" << qint64(3) << false;
    QTest::newRow("blue first offers only M")
        << QByteArray(kThree) << sl({"c:蓝"}) << sl({"红", "蓝"}) << sl({"M"}) << "蓝"
        << "M" << qint64(3) << false;
    QTest::newRow("a size before any colour matches nothing")
        << QByteArray(kThree) << sl({"s:M"}) << sl({"红", "蓝"}) << sl({"S", "M"}) << QString() << "M" << qint64(-1)
        << true;
    QTest::newRow("colours only: current at once")
        << QByteArray(R"([{"id":5,"color":"黑"},{"id":6,"color":"白","size":"  "}])") << sl({"c:白"})
        << sl({"黑", "白"}) << QStringList() << "白" << QString() << qint64(6) << false;
    QTest::newRow("sizes only") << QByteArray(R"([{"id":7,"size":"L"},{"id":8,"size":"XL"}])") << sl({"s:XL"})
                                << QStringList() << sl({"L", "XL"}) << QString() << "XL" << qint64(8) << false;
    QTest::newRow("off-sale and non-object entries left out")
        << QByteArray(R"([{"id":1,"color":"红","status":false},"x",{"id":2,"color":"绿","status":0},
           {"id":3,"color":" 红 ","status":true}])")
        << sl({"c:红"}) << sl({"绿", "红"}) << QStringList() << "红" << QString() << qint64(3) << false;
}

void TestVariantPicker::picks()
{
    QFETCH(QByteArray, variants);
    QFETCH(QStringList, picks);
    VariantPickerDialog dialog(product(variants.constData()));
    for (const QString &pick : picks) {
        if (pick.startsWith(QLatin1String("c:")))
            dialog.pickColor(pick.mid(2));
        else
            dialog.pickSize(pick.mid(2));
    }
    QTEST(dialog.colors(), "colors");
    QTEST(dialog.sizes(), "sizes");
    QTEST(dialog.chosenColor().value_or(QString()), "color");
    QTEST(dialog.chosenSize().value_or(QString()), "size");
    QFETCH(qint64, current);
    const std::optional<ProductVariant> answer = dialog.answer();
    QCOMPARE(answer ? answer->id : -1, current);
    QCOMPARE(dialog.findChild<QPushButton *>(QStringLiteral("variantConfirm"))->isEnabled(), current >= 0);
    QTEST(present(&dialog, "variantNoCombo"), "noCombo");
    QCOMPARE(present(&dialog, "variantCurrent"), current >= 0);
}

void TestVariantPicker::titleAndCount()
{
    VariantPickerDialog none(product(R"([{"id":1,"color":"红","status":false}])", "null"));
    QCOMPARE(none.titleLabel()->text(), QStringLiteral("选择规格"));
    QCOMPARE(none.findChild<QLabel *>(QStringLiteral("variantSubtitle"))->text(),
             QStringLiteral("该商品有 0 个规格，库存按规格独立计算"));
    QVERIFY(chips(&none, "variantColorChip").isEmpty() && chips(&none, "variantSizeChip").isEmpty());
    QVERIFY(!none.findChild<QPushButton *>(QStringLiteral("variantConfirm"))->isEnabled());

    VariantPickerDialog notAList(
        ProductRow::fromJson(vjson::parse(QByteArray(R"({"name":"帽子","variants":{"id":1}})"))));
    QCOMPARE(notAList.variantCount(), 0);
    QCOMPARE(notAList.titleLabel()->text(), QStringLiteral("帽子"));
}

void TestVariantPicker::chosenThroughTheScreen()
{
    QWidget parent;
    parent.resize(800, 600);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    auto task = VariantPickerDialog::ask(&parent, product(kThree));
    VariantPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = parent.findChild<VariantPickerDialog *>()) && dialog->isVisible());
    const auto clickChip = [&](const char *name, const QString &text) {
        for (QAbstractButton *b : dialog->findChildren<QAbstractButton *>(QLatin1String(name))) {
            if (b->text() == text && b->isVisible()) {
                QTest::mouseClick(b, Qt::LeftButton);
                return true;
            }
        }
        return false;
    };
    QVERIFY(clickChip("variantColorChip", QStringLiteral("红")));
    QTRY_COMPARE(dialog->chosenVariantId(), std::optional<qint64>(1));
    QTRY_VERIFY(clickChip("variantSizeChip", QStringLiteral("M")));
    QTRY_COMPARE(dialog->chosenVariantId(), std::optional<qint64>(2));
    // The boxes of earlier picks are gone once their deletion has run.
    QTRY_COMPARE(dialog->findChildren<QLabel *>(QStringLiteral("variantCurrentLabel")).size(), 1);
    QTRY_COMPARE(dialog->findChild<QLabel *>(QStringLiteral("variantCurrentLabel"))->text(), QStringLiteral("红 / M"));
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("variantCurrentCodes"))->text(),
             QStringLiteral("条码 — · 编码 —"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("variantConfirm")), Qt::LeftButton);
    const std::optional<ProductVariant> chosen = await(std::move(task));
    QVERIFY(chosen);
    QCOMPARE(chosen->retailPrice, std::optional<double>(12));
    QCOMPARE(chosen->id, 2);
}

void TestVariantPicker::showsStockAndFitsWithoutScrolling()
{
    // Eight colours (two rows of chips), five sizes with their stock, and the chosen variant's box below.
    QByteArray variants = "[";
    int id = 0;
    for (const char *color : {"黑", "白", "灰", "红", "蓝", "绿", "黄", "紫"}) {
        for (const char *size : {"S", "M", "L", "XL", "XXL"}) {
            const QByteArray separator = id ? "," : "";
            ++id;
            variants += separator + R"({"id":)" + QByteArray::number(id) + R"(,"color":")" + color + R"(","size":")" +
                        size + R"(","barcode":"69000000)" + QByteArray::number(1000 + id) +
                        R"(","retail_price":19.9,"stock":)" + QByteArray::number(id % 4) + "}";
        }
    }
    variants += "]";
    QWidget parent;
    parent.resize(1024, 768);
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    auto task = VariantPickerDialog::ask(&parent, product(variants.constData()));
    VariantPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = parent.findChild<VariantPickerDialog *>()) && dialog->isVisible());
    dialog->pickColor(QStringLiteral("黑"));
    dialog->pickSize(QStringLiteral("L"));
    // The chips of the last pick, once the layout has shown them.
    const auto notes = [dialog] {
        QStringList out;
        for (QAbstractButton *chip : chips(dialog, "variantSizeChip"))
            if (chip->isVisibleTo(dialog))
                out << chip->text() + QLatin1Char(':') + chip->accessibleDescription();
        return out;
    };
    QTRY_COMPARE(notes(), sl({"S:库存 1", "M:库存 2", "L:库存 3", "XL:缺货", "XXL:库存 1"}));
    QTRY_COMPARE(dialog->findChildren<QLabel *>(QStringLiteral("variantCurrentStock")).size(), 1);
    QCOMPARE(dialog->findChild<QLabel *>(QStringLiteral("variantCurrentStock"))->text(), QStringLiteral("库存 3 件"));
    // The price and the barcode show without scrolling.
    auto *scroll = dialog->findChild<QScrollArea *>(QStringLiteral("variantScroll"));
    QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
    QWidget *price = dialog->findChild<QWidget *>(QStringLiteral("variantCurrentPrice"));
    QWidget *codes = dialog->findChild<QWidget *>(QStringLiteral("variantCurrentCodes"));
    for (QWidget *w : {price, codes}) {
        const QRect inView(w->mapTo(scroll->viewport(), QPoint(0, 0)), w->size());
        QVERIFY(scroll->viewport()->rect().contains(inView));
    }
    QVERIFY(dialog->height() <= 768);
    dialog->reject();
    QVERIFY(!await(std::move(task)));
}

void TestVariantPicker::cancelGivesNothing()
{
    QWidget parent;
    parent.show();
    QVERIFY(QTest::qWaitForWindowExposed(&parent));
    auto task = VariantPickerDialog::ask(&parent, product(kThree));
    VariantPickerDialog *dialog = nullptr;
    QTRY_VERIFY((dialog = parent.findChild<VariantPickerDialog *>()) && dialog->isVisible());
    dialog->pickColor(QStringLiteral("红"));
    QTest::mouseClick(dialog->findChild<QPushButton *>(QStringLiteral("variantCancel")), Qt::LeftButton);
    QVERIFY(!await(std::move(task)).has_value());
}

QTEST_MAIN(TestVariantPicker)
#include "tst_variant_picker.moc"
