// The log control applies the renderer's pieces: text, colour and size land exactly on the
// characters inserted.

#include "app/log_view.h"

#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace tovikdfu::testing {
namespace {

// Feeds records through RenderLogRecord into a LogView and reads back what the control then holds
// or shows. A LogState goes from call to call with the step number, the log's length and the time
// a step is measured from, so records must be rendered in the order they are applied. FormatAt
// returns a CharFormat for one character, which lets a test check colour and size at exact
// positions; other tests show the view and examine its scroll bars and pixels.
struct CharFormat {
  QColor colour;
  qreal points;
};

// The format of the character at `position`.
CharFormat FormatAt(const QTextDocument& document, int position) {
  // QTextCursor takes a non-const document; the cursor is only moved here, so the text stays as it
  // is.
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
  // charFormat() describes the character before the cursor, so the cursor goes one past the wanted
  // character: for position 0 it stands at 1.
  cursor.setPosition(position + 1);
  const QTextCharFormat format = cursor.charFormat();
  return {format.foreground().color(), format.fontPointSize()};
}

}  // namespace

class LogViewTest : public QObject {
  Q_OBJECT

 private slots:
  void aStepAndItsResultLookAsRendered_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<QString>("result");
    QTest::newRow("English") << 1 << QStringLiteral("Checking Device Connections")
                             << QStringLiteral("Success");
    QTest::newRow("Chinese") << 0 << QStringLiteral("检查设备连接") << QStringLiteral("成功");
  }
  void aStepAndItsResultLookAsRendered() {
    QFETCH(int, language);
    QFETCH(QString, heading);
    QFETCH(QString, result);
    app::LogView view;
    // Step 2, an empty log and a start at 1000: rendered at 2234, the result shows 2234 - 1000 =
    // 1234 ms as 1.234s.
    LogState state{2, 0, 1000};
    const Colour check = Rgb(200, 0, 200);
    view.Apply(RenderLogRecord({heading.toStdString(), check, 0, 0, 1, 0}, state, 2234));
    view.Apply(RenderLogRecord({result.toStdString(), kSuccessColour, 1, 0, 2, 1}, state, 2234));
    Q_UNUSED(language);

    // The break that ends the last line waits for the next line; the count includes it.
    const QString expected = QStringLiteral("2.") + heading + QStringLiteral("\n: => ") + result +
                             QStringLiteral(" (1.234s)");
    QCOMPARE(view.toPlainText(), expected);
    // The length counts UTF-16 units, not UTF-8 bytes: the Chinese row shows 25 of them and has a
    // length of 26.
    QCOMPARE(state.logLength, static_cast<int>(expected.size()) + 1);

    const QTextDocument& document = *view.document();
    QCOMPARE(FormatAt(document, 0).colour, QColor(0, 0, 255));
    QCOMPARE(FormatAt(document, 0).points, 13.0);
    // The step number and its dot, "2.", take positions 0 and 1.
    const int headingAt = 2;
    QCOMPARE(FormatAt(document, headingAt).colour, QColor(200, 0, 200));
    QCOMPARE(FormatAt(document, headingAt + static_cast<int>(heading.size()) - 1).colour,
             QColor(200, 0, 200));
    // The added 1 skips the line break: the English heading has 27 characters, so its prefix
    // starts at 2 + 27 + 1 = 30.
    const int prefixAt = headingAt + static_cast<int>(heading.size()) + 1;
    QCOMPARE(FormatAt(document, prefixAt).colour, QColor(255, 100, 0));
    QCOMPARE(FormatAt(document, prefixAt).points, 13.0);
    // The prefix ": => " is five characters long.
    const int resultAt = prefixAt + 5;
    QCOMPARE(FormatAt(document, resultAt).colour, QColor(0, 200, 0));
    QCOMPARE(FormatAt(document, resultAt).points, 11.0);
    const int elapsedAt = resultAt + static_cast<int>(result.size());
    QCOMPARE(FormatAt(document, elapsedAt).colour, QColor(100, 100, 100));
    // " (1.234s)" has nine characters, so offset 8 is the closing bracket and the whole figure is
    // known to end in grey.
    QCOMPARE(FormatAt(document, elapsedAt + 8).colour, QColor(100, 100, 100));
  }

  // Clearing resets the length but not the numbering: the step before it moved the number from 1
  // to 2, and 2 remains.
  void aClearingRecordEmptiesTheLog() {
    app::LogView view;
    LogState state{1, 0, 0};
    view.Apply(RenderLogRecord({"Open USB Device", kLabelColour, 1, 0, 1, 0}, state, 0));
    view.Apply(RenderLogRecord({"", kLabelColour, 0, 1, 0, 0}, state, 0));
    QCOMPARE(view.toPlainText(), QString());
    QCOMPARE(state.logLength, 0);
    QCOMPARE(state.stepNumber, 2);
  }

  // A record whose third value is 1 ends its line, even with no text; with 0 the line stays open
  // and the next record continues it.
  void aBlankLineAndAnOpenLineShowAsWritten() {
    app::LogView view;
    LogState state{1, 0, 0};
    view.Apply(RenderLogRecord({"one", kLabelColour, 1, 0, 0, 0}, state, 0));
    view.Apply(RenderLogRecord({"", kLabelColour, 1, 0, 0, 0}, state, 0));
    view.Apply(RenderLogRecord({"label: ", kLabelColour, 0, 0, 0, 0}, state, 0));
    view.Apply(RenderLogRecord({"value", kLabelColour, 1, 0, 0, 0}, state, 0));
    QCOMPARE(view.toPlainText(), QStringLiteral("one\n\nlabel: value"));
  }

  void scrollBarsShowOnlyWhenNeeded() {
    app::LogView view;
    view.resize(400, 100);
    // Without this, isVisible() would be false for both bars whatever the text needs.
    view.show();
    LogState state{1, 0, 0};
    // Gives the event loop a moment to settle the layout, then returns the horizontal bar first
    // and the vertical one second.
    const auto barsShown = [&view] {
      QTest::qWait(10);
      return QPair<bool, bool>(view.horizontalScrollBar()->isVisible(),
                               view.verticalScrollBar()->isVisible());
    };
    QCOMPARE(barsShown(), qMakePair(false, false));
    view.Apply(RenderLogRecord({"Open USB Device", kLabelColour, 1, 0, 1, 0}, state, 0));
    QCOMPARE(barsShown(), qMakePair(false, false));
    for (int line = 0; line < 10; ++line) {
      view.Apply(
          RenderLogRecord({"Checking Device Connections", kLabelColour, 1, 0, 1, 0}, state, 0));
    }
    QCOMPARE(barsShown(), qMakePair(false, true));
    // One unbroken run of 200 characters is wider than the 400-pixel view; the vertical bar must
    // stay as well.
    view.Apply(RenderLogRecord({std::string(200, 'x'), kLabelColour, 1, 0, 1, 0}, state, 0));
    QCOMPARE(barsShown(), qMakePair(true, true));
  }

  void theViewEndsOnTheLastLine() {
    app::LogView view;
    view.resize(400, 100);
    view.show();
    LogState state{1, 0, 0};
    for (int line = 0; line < 12; ++line) {
      view.Apply(
          RenderLogRecord({"Checking Device Connections", kLabelColour, 1, 0, 1, 0}, state, 0));
    }
    QTest::qWait(20);  // the posted scroll
    QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());

    // Below the last line's ink there is its descent and the margin, but no further line. (A
    // row of text has more than a few dark pixels; the text cursor has one.)
    const QImage shown = view.viewport()->grab().toImage();
    // Ends as the lowest row with ink. If none is found, the -1 makes `below` the full height of
    // the picture, so an empty view fails the check.
    int lowestInk = -1;
    for (int y = 0; y < shown.height(); ++y) {
      int dark = 0;
      for (int x = 0; x < shown.width(); ++x) dark += shown.pixelColor(x, y).lightness() < 128;
      if (dark > 3) lowestInk = y;
    }
    const int below = shown.height() - 1 - lowestInk;
    QVERIFY2(below < QFontMetrics(view.font()).lineSpacing(), qPrintable(QString::number(below)));
  }

  // Read-only and selectable are checked apart, since a control can refuse editing and selection
  // alike.
  void theOperatorCanSelectButNotEdit() {
    app::LogView view;
    QVERIFY(view.isReadOnly());
    QVERIFY(view.textInteractionFlags() & Qt::TextSelectableByMouse);
    QVERIFY(view.textInteractionFlags() & Qt::TextSelectableByKeyboard);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::LogViewTest)
#include "log_view_test.moc"
