/*
 * Checks how quick key bursts are told from typing: six or more fast characters closed by Enter
 * become one scan, while shorter or slower runs stay typing. The data tables give the keys as
 * timed steps, and type() moves a manual clock before each press, so the gaps are exact and cost
 * no real time. The scanner reports codes into _scans through a callback, while KeySink or the
 * line edit shows which keys still got through. init() builds a fresh window, clock and scanner
 * for each data row, and cleanup() takes them down.
 */
#include "core/util/clock.h"
#include "ui/components/vorn_focus.h"
#include "ui/components/vorn_global_scanner.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString kEnter = QStringLiteral("⏎");

// A focusable widget that takes no text, like a button or the home screen's product grid; it notes
// every key press that reaches it.
class KeySink final : public QWidget {
public:
    explicit KeySink(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFocusPolicy(Qt::StrongFocus);
    }
    QString got;

protected:
    // Return and keypad Enter are both noted as kEnter, since their own text is a control
    // character. Accepting the event keeps it from going on to the parent widgets.
    void keyPressEvent(QKeyEvent *e) override
    {
        got += (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) ? kEnter : e->text();
        e->accept();
    }
};

// Keys as "gap:key" steps: the clock moves by gap ms, then the key is pressed and released. A key
// is one character, "Enter" or "Shift"; "~C" is an auto-repeated press of C.
void type(VornManualClock &clock, QWidget *to, const QStringList &steps)
{
    for (const QString &step : steps) {
        const qsizetype colon = step.indexOf(QLatin1Char(':'));
        // Time moves before the key, so a gap belongs to the key it is written with: "20:B" lands
        // 20 ms after the step before it. Advancing also runs timers due on this clock, so a long
        // gap can end a burst before its key arrives.
        clock.advance(std::chrono::milliseconds(step.left(colon).toInt()));
        const QString key = step.mid(colon + 1);
        if (key == QLatin1String("Enter")) {
            QTest::keyClick(to, Qt::Key_Return);
        } else if (key == QLatin1String("Shift")) {
            QTest::keyClick(to, Qt::Key_Shift);
        } else if (key.startsWith(QLatin1Char('~'))) {
            const QChar c = key.at(1);
            // QTest::keyClick cannot mark a press as auto-repeat, so the event is built by hand
            // and has no release. The key code is counted from Key_A, 'C' giving Key_A + 2, which
            // holds for the letters A to Z only.
            QKeyEvent repeat(QEvent::KeyPress, Qt::Key_A + (c.toUpper().unicode() - 'A'), Qt::NoModifier, QString(c),
                             true);
            QApplication::sendEvent(to, &repeat);
        } else {
            QTest::keyClick(to, key.at(0).toLatin1());
        }
    }
}

QStringList keys(std::initializer_list<const char *> steps)
{
    QStringList out;
    for (const char *step : steps)
        out << QString::fromUtf8(step);
    return out;
}

// The first character gets gap 0, so six characters at 20 ms take 100 ms, not 120. No Enter is
// added; the rows append their own.
QStringList burst(const QString &chars, int gapMs)
{
    QStringList steps;
    for (qsizetype i = 0; i < chars.size(); ++i)
        steps << QStringLiteral("%1:%2").arg(i == 0 ? 0 : gapMs).arg(chars.at(i));
    return steps;
}

} // namespace

class TestGlobalScanner final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void bursts_data();
    void bursts();
    void standsAside_data();
    void standsAside();
    void burstInALineEdit_data();
    void burstInALineEdit();
    void swallowedEnterFiresNoShortcut();
    void idleTimerEndsTheBurst();

private:
    std::unique_ptr<VornManualClock> _clock;
    std::unique_ptr<QWidget> _window;
    QWidget *_home = nullptr;
    KeySink *_sink = nullptr;
    QLineEdit *_field = nullptr;
    VornGlobalScanner *_scanner = nullptr;
    QStringList _scans;
};

void TestGlobalScanner::init()
{
    _clock = std::make_unique<VornManualClock>();
    _window = std::make_unique<QWidget>();
    _window->setObjectName(QStringLiteral("tillWindow"));
    auto *layout = new QVBoxLayout(_window.get());
    _home = new QWidget(_window.get());
    auto *homeLayout = new QVBoxLayout(_home);
    _sink = new KeySink(_home);
    _field = new QLineEdit(_home);
    homeLayout->addWidget(_sink);
    homeLayout->addWidget(_field);
    layout->addWidget(_home);
    _scans.clear();
    _scanner = new VornGlobalScanner(
        _home, [this](const QString &code) { _scans << code; }, _clock.get());
    _window->resize(400, 300);
    _window->show();
    _window->activateWindow();
    // The scanner stands aside while the till window is not active, so keys sent too early would
    // give no scan.
    QVERIFY(QTest::qWaitForWindowActive(_window.get()));
    _sink->setFocus();
    QCOMPARE(QApplication::focusWidget(), _sink);
}

void TestGlobalScanner::cleanup()
{
    // The window goes first, taking its child widgets with it, while the clock handed to the
    // scanner is still alive.
    _window.reset();
    _clock.reset();
}

// The delivered column is what the focused widget still sees. The first five characters pass at
// once, as nothing yet tells them from typing; the sixth makes the burst a scan and is held back,
// as is the Enter. So ABC123 leaves ABC12 in the sink and ABC123 in the scans.
void TestGlobalScanner::bursts_data()
{
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QString>("delivered");

    const QStringList abc123 = burst(QStringLiteral("ABC123"), 20);
    QTest::newRow("six fast characters and Enter") << abc123 + QStringList{QStringLiteral("20:Enter")}
                                                   << QStringList{QStringLiteral("ABC123")} << QStringLiteral("ABC12");
    QTest::newRow("five fast digits and Enter")
        << burst(QStringLiteral("12345"), 20) + keys({"20:Enter"}) << QStringList{} << QStringLiteral("12345") + kEnter;
    QTest::newRow("a gap of exactly 80 ms is fast") << burst(QStringLiteral("ABC123"), 80) + keys({"20:Enter"})
                                                    << QStringList{QStringLiteral("ABC123")} << QStringLiteral("ABC12");
    QTest::newRow("81 ms apart is typing") << burst(QStringLiteral("ABC123"), 81) + keys({"20:Enter"}) << QStringList{}
                                           << QStringLiteral("ABC123") + kEnter;
    QTest::newRow("shift inside a scan") << keys(
                                                {"0:A", "20:B", "20:C", "10:Shift", "10:1", "20:2", "20:3", "20:Enter"})
                                         << QStringList{QStringLiteral("ABC123")} << QStringLiteral("ABC12");
    // The slash reaches the sink but not the code. A, B, C, 1 and 2 are the five counted
    // characters, so the 3 is the sixth and the one held back.
    QTest::newRow("slash typed fast is skipped")
        << keys({"0:A", "20:B", "20:/", "20:C", "20:1", "20:2", "20:3", "20:Enter"})
        << QStringList{QStringLiteral("ABC123")} << QStringLiteral("AB/C12");
    // The slash comes 100 ms after C and cuts the run. The five digits after it fall one short of
    // six, so they and the Enter stay typing.
    QTest::newRow("slash typed slowly ends the burst")
        << keys({"0:A", "20:B", "20:C", "100:/", "20:1", "20:2", "20:3", "20:4", "20:5", "20:Enter"}) << QStringList{}
        << QStringLiteral("ABC/12345") + kEnter;
    // The 3 was held back as the sixth character and is not handed over later, although the late
    // Enter completes no scan and goes to the widget.
    QTest::newRow("Enter 500 ms after the last character")
        << abc123 + keys({"500:Enter"}) << QStringList{} << QStringLiteral("ABC12") + kEnter;
    QTest::newRow("key repeat passes and keeps the burst")
        << keys({"0:A", "20:B", "20:C", "20:~C", "20:1", "20:2", "20:3", "20:Enter"})
        << QStringList{QStringLiteral("ABC123")} << QStringLiteral("ABCC12");
    QTest::newRow("a slow start is typing, the fast rest a scan")
        << keys({"0:x", "300:A", "20:B", "20:C", "20:1", "20:2", "20:3", "20:Enter"})
        << QStringList{QStringLiteral("ABC123")} << QStringLiteral("xABC12");
    const QString longCode = QString(QStringLiteral("0123456789")).repeated(20);
    QTest::newRow("a burst of 200 characters")
        << burst(longCode, 5) + keys({"5:Enter"}) << QStringList{longCode} << longCode.left(5);
    QTest::newRow("two scans in a row") << abc123 + keys({"20:Enter"}) + burst(QStringLiteral("XYZ789"), 20) +
                                               keys({"20:Enter"})
                                        << QStringList{QStringLiteral("ABC123"), QStringLiteral("XYZ789")}
                                        << QStringLiteral("ABC12XYZ78");
}

void TestGlobalScanner::bursts()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, scans);
    QFETCH(QString, delivered);
    type(*_clock, _sink, steps);
    // The callback runs after the key handler has returned.
    QVERIFY(_scans.isEmpty());
    QCoreApplication::processEvents();
    QTRY_COMPARE(_scans, scans);
    QCOMPARE(_sink->got, delivered);
}

// The state set up before the same fast scan is played. Apart from readOnlyFieldStaysOpen, each
// one must keep the scanner from taking the keys.
enum class Gate { plainText, readOnlyFieldStaysOpen, disabled, modalDialog, windowInactive, notTopPage, otherWindow };

void TestGlobalScanner::standsAside_data()
{
    QTest::addColumn<Gate>("gate");
    QTest::addColumn<bool>("scans");
    QTest::newRow("multi-line text focused") << Gate::plainText << false;
    QTest::newRow("read-only field focused") << Gate::readOnlyFieldStaysOpen << true;
    QTest::newRow("scanner disabled") << Gate::disabled << false;
    QTest::newRow("modal dialog open") << Gate::modalDialog << false;
    QTest::newRow("till window not active") << Gate::windowInactive << false;
    QTest::newRow("home screen not the top page") << Gate::notTopPage << false;
    QTest::newRow("keys of another window") << Gate::otherWindow << false;
}

void TestGlobalScanner::standsAside()
{
    QFETCH(Gate, gate);
    QFETCH(bool, scans);
    QWidget *target = _sink;
    std::unique_ptr<QWidget> other;
    KeySink *otherSink = nullptr;
    switch (gate) {
    case Gate::plainText: {
        auto *notes = new QPlainTextEdit(_home);
        _home->layout()->addWidget(notes);
        notes->show();
        notes->setFocus();
        QTRY_VERIFY(notes->hasFocus());
        target = notes;
        break;
    }
    case Gate::readOnlyFieldStaysOpen:
        _field->setReadOnly(true);
        _field->setFocus();
        target = _field;
        break;
    case Gate::disabled: _scanner->setEnabled(false); break;
    case Gate::notTopPage: _scanner->setIsTop([] { return false; }); break;
    case Gate::modalDialog: {
        auto *dialog = new QDialog(_window.get());
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->setModal(true);
        dialog->show();
        QVERIFY(QApplication::activeModalWidget());
        // The till window active all the same: only the open dialog holds the scanner back.
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        break;
    }
    case Gate::windowInactive:
    case Gate::otherWindow:
        // The customer display, say: a second top-level window of the same process.
        other = std::make_unique<QWidget>();
        otherSink = new KeySink(other.get());
        other->resize(200, 100);
        other->show();
        if (gate == Gate::windowInactive) {
            other->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(other.get()));
            QVERIFY(QApplication::activeWindow() != _window.get());
        } else {
            // The till stays active; only the receiver differs.
            QCOMPARE(QApplication::activeWindow(), _window.get());
            target = otherSink;
        }
        break;
    }
    const QStringList steps = burst(QStringLiteral("ABC123"), 20) + keys({"20:Enter"});
    type(*_clock, target, steps);
    QCoreApplication::processEvents();
    // Only the read-only field comes this way, so returning here also keeps the line edit away
    // from the KeySink cast below.
    if (scans) {
        QTRY_COMPARE(_scans, QStringList{QStringLiteral("ABC123")});
        return;
    }
    QVERIFY(_scans.isEmpty());
    QVERIFY(_scanner->buffer().isEmpty());
    // The text edit turns the Enter into a line break. The other gates that get here target a
    // KeySink, which has no Q_OBJECT and so needs the static_cast; a new gate with another kind of
    // widget needs its own branch.
    if (auto *notes = qobject_cast<QPlainTextEdit *>(target))
        QCOMPARE(notes->toPlainText(), QStringLiteral("ABC123\n"));
    else
        QCOMPARE(static_cast<KeySink *>(target)->got, QStringLiteral("ABC123") + kEnter);
}

// A burst proves to be a scan only at its sixth character, so the field's text and cursor must end
// up as they were before the first. The enters column counts returnPressed: 0 when the scanner
// takes the Enter, 1 when the field gets it.
void TestGlobalScanner::burstInALineEdit_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<bool>("scanTarget");
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("scans");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("enters");

    const QStringList scan = burst(QStringLiteral("6900000000939"), 10) + keys({"10:Enter"});
    QTest::newRow("a scan in the empty cart search")
        << QString() << 0 << false << scan << QStringList{QStringLiteral("6900000000939")} << QString() << 0;
    // With the cursor at 1 a code would land between the two characters, so cutting the end off
    // the text would not be enough to restore it.
    QTest::newRow("a scan after the cashier's text, cursor inside")
        << QStringLiteral("可乐") << 1 << false << scan << QStringList{QStringLiteral("6900000000939")}
        << QStringLiteral("可乐") << 0;
    QTest::newRow("typing stays typed") << QString() << 0 << false
                                        << burst(QStringLiteral("ABC123"), 81) + keys({"20:Enter"}) << QStringList{}
                                        << QStringLiteral("ABC123") << 1;
    QTest::newRow("five fast keys stay typed")
        << QString() << 0 << false << burst(QStringLiteral("12345"), 10) + keys({"10:Enter"}) << QStringList{}
        << QStringLiteral("12345") << 1;
    // The product search catches a scan that starts it afresh itself; one after its text is ours.
    QTest::newRow("the empty scan target keeps its own burst")
        << QString() << 0 << true << scan << QStringList{} << QStringLiteral("6900000000939") << 1;
    QTest::newRow("a scan after the scan target's text")
        << QStringLiteral("水") << 1 << true << scan << QStringList{QStringLiteral("6900000000939")}
        << QStringLiteral("水") << 0;
}

void TestGlobalScanner::burstInALineEdit()
{
    QFETCH(QString, before);
    QFETCH(int, cursor);
    QFETCH(bool, scanTarget);
    QFETCH(QStringList, steps);
    QFETCH(QStringList, scans);
    QFETCH(QString, after);
    QFETCH(int, enters);
    if (scanTarget)
        VornFocus::markScanTarget(_field);
    // setText() moves the cursor to the end, so the position is set after it.
    _field->setText(before);
    _field->setCursorPosition(cursor);
    int returns = 0;
    connect(_field, &QLineEdit::returnPressed, this, [&returns] { ++returns; });
    _field->setFocus();
    QTRY_VERIFY(_field->hasFocus());
    type(*_clock, _field, steps);
    QCoreApplication::processEvents();
    QTRY_COMPARE(_scans, scans);
    QCOMPARE(_field->text(), after);
    if (!scans.isEmpty())
        QCOMPARE(_field->cursorPosition(), cursor);
    QCOMPARE(returns, enters);
}

void TestGlobalScanner::swallowedEnterFiresNoShortcut()
{
    int fired = 0;
    // Qt offers a key to shortcuts before the focused widget sees it, and QTest::keyClick does the
    // same. A Return shortcut on the window would therefore fire unless the scanner takes the
    // Enter before that.
    auto *shortcut = new QShortcut(QKeySequence(Qt::Key_Return), _window.get());
    connect(shortcut, &QShortcut::activated, this, [&fired] { ++fired; });
    type(*_clock, _sink, burst(QStringLiteral("ABC123"), 20) + keys({"20:Enter"}));
    QTRY_COMPARE(_scans, QStringList{QStringLiteral("ABC123")});
    QCOMPARE(fired, 0);
    // A cashier's own Enter still reaches the shortcut.
    type(*_clock, _sink, {QStringLiteral("1000:Enter")});
    QCOMPARE(fired, 1);
    QCOMPARE(_scans.size(), 1);
}

// A burst lives for 400 ms after its last key. With ABC123 and no Enter, 399 ms keep all six
// characters in the buffer, the held-back sixth included, and one more millisecond empties it. No
// event loop is needed between the checks, as the timer runs on the manual clock.
void TestGlobalScanner::idleTimerEndsTheBurst()
{
    type(*_clock, _sink, burst(QStringLiteral("ABC123"), 20));
    QCOMPARE(_scanner->buffer(), QStringLiteral("ABC123"));
    _clock->advance(std::chrono::milliseconds(399));
    QCOMPARE(_scanner->buffer(), QStringLiteral("ABC123"));
    _clock->advance(std::chrono::milliseconds(1));
    QVERIFY(_scanner->buffer().isEmpty());
}

QTEST_MAIN(TestGlobalScanner)
#include "tst_global_scanner.moc"
