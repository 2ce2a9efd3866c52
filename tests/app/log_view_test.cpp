// The log control applies the renderer's pieces: text, colour and size land exactly on the
// characters inserted.

#include "app/log_view.h"

#include <QTest>
#include <QTextBlock>
#include <QTextCursor>

namespace tovikdfu::testing {
namespace {

struct CharFormat {
  QColor colour;
  qreal points;
};

// The format of the character at `position`.
CharFormat FormatAt(const QTextDocument& document, int position) {
  QTextCursor cursor(const_cast<QTextDocument*>(&document));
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
    LogState state{2, 0, 1000};
    const Colour check = Rgb(200, 0, 200);
    view.Apply(RenderLogRecord({heading.toStdString(), check, 0, 0, 1, 0}, state, 2234));
    view.Apply(RenderLogRecord({result.toStdString(), kSuccessColour, 1, 0, 2, 1}, state, 2234));
    Q_UNUSED(language);

    const QString expected = QStringLiteral("2.") + heading + QStringLiteral("\n: => ") + result +
                             QStringLiteral(" (1.234s)\n");
    QCOMPARE(view.toPlainText(), expected);
    QCOMPARE(state.logLength, static_cast<int>(expected.size()));

    const QTextDocument& document = *view.document();
    QCOMPARE(FormatAt(document, 0).colour, QColor(0, 0, 255));
    QCOMPARE(FormatAt(document, 0).points, 13.0);
    const int headingAt = 2;
    QCOMPARE(FormatAt(document, headingAt).colour, QColor(200, 0, 200));
    QCOMPARE(FormatAt(document, headingAt + static_cast<int>(heading.size()) - 1).colour,
             QColor(200, 0, 200));
    const int prefixAt = headingAt + static_cast<int>(heading.size()) + 1;
    QCOMPARE(FormatAt(document, prefixAt).colour, QColor(255, 100, 0));
    QCOMPARE(FormatAt(document, prefixAt).points, 13.0);
    const int resultAt = prefixAt + 5;
    QCOMPARE(FormatAt(document, resultAt).colour, QColor(0, 200, 0));
    QCOMPARE(FormatAt(document, resultAt).points, 11.0);
    const int elapsedAt = resultAt + static_cast<int>(result.size());
    QCOMPARE(FormatAt(document, elapsedAt).colour, QColor(100, 100, 100));
    QCOMPARE(FormatAt(document, elapsedAt + 8).colour, QColor(100, 100, 100));
  }

  void aClearingRecordEmptiesTheLog() {
    app::LogView view;
    LogState state{1, 0, 0};
    view.Apply(RenderLogRecord({"Open USB Device", kLabelColour, 1, 0, 1, 0}, state, 0));
    view.Apply(RenderLogRecord({"", kLabelColour, 0, 1, 0, 0}, state, 0));
    QCOMPARE(view.toPlainText(), QString());
    QCOMPARE(state.logLength, 0);
    QCOMPARE(state.stepNumber, 2);
  }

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
