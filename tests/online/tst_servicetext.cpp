/*
 * Checks how ServiceText turns a service's raw answer into text that fits a message box. excerpt()
 * takes bytes or text that is already decoded, replaces unsafe characters, limits lines and
 * characters, and appends a size note when it cuts. entry() flattens a name into one list line of
 * bounded length. Data rows give each input with its exact output. Other tests measure the result
 * with Qt's own layout through linesLaidOut(), and one shows a real QMessageBox and checks its
 * size on a small screen.
 */
#include "network/ServiceText.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

namespace {

// The lines Qt lays `text` out on, as a box's label does: through its font's
// metrics (a label without a text control) and as a plain-text document (one
// with it); the larger count.
int linesLaidOut(const QString& text)
{
    // The rectangle is 100000 wide, far wider than any excerpt, so only explicit breaks and
    // separators start new lines; dividing its height by the line spacing turns it back into a
    // line count.
    const QFontMetrics metrics(QGuiApplication::font());
    const int byMetrics =
        metrics.boundingRect(QRect(0, 0, 100000, 1000000), Qt::TextWordWrap, text).height() / metrics.lineSpacing();
    QTextDocument document;
    document.setPlainText(text);
    document.setTextWidth(100000);
    document.documentLayout(); // laid out
    int byDocument = 0;
    // Each block is one paragraph of the document; summing the line counts of their layouts also
    // covers characters the document treats as paragraph ends.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        byDocument += block.layout()->lineCount();
    // The larger of the two counts is taken, so the bounds asserted below hold however the label
    // ends up laying the text out.
    return qMax(byMetrics, byDocument);
}

// 900 bytes of one character, in UTF-8.
QByteArray nineHundredBytesOf(char32_t character)
{
    // Encoding one character gives its UTF-8 length: 1 byte for a line feed, 2 for 0x85, 3 for
    // U+2028 or U+FDD0.
    const QByteArray one = QString::fromUcs4(&character, 1).toUtf8();
    // Integer division repeats the character 900, 450 or 300 times, and each of these fills
    // exactly 900 bytes.
    return one.repeated(900 / one.size());
}

} // namespace

class TestServiceText : public QObject
{
    Q_OBJECT

private slots:
    void excerpt_data();
    void excerpt();
    void largeBodiesAreReadOnlyAtTheirStart();
    void everyLineBreakCounts_data();
    void everyLineBreakCounts();
    void entry_data();
    void entry();
    void boxOfAHostileBodyFitsTheScreen_data();
    void boxOfAHostileBodyFitsTheScreen();
};

void TestServiceText::excerpt_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // The size note added whenever text is cut; %1 is the body's length in bytes, not in
    // characters.
    const QString more = QStringLiteral("…\n(risposta di %1 byte)");
    QTest::newRow("short and plain") << QByteArray("Abbonamento scaduto") << "Abbonamento scaduto";
    QTest::newRow("accented, two lines") << QByteArray("Verrà attivato.\nGrazie") << "Verrà attivato.\nGrazie";
    QTest::newRow("empty") << QByteArray() << QString();
    // The expected text turns CR LF and a lone CR into one line feed each, and a tab into one
    // blank.
    QTest::newRow("CR LF and tabs") << QByteArray("a\r\nb\rc\td") << "a\nb\nc d";
    QTest::newRow("control bytes and escapes")
        << QByteArray("x\x00y\x07z\x1b[31m", 10) << QStringLiteral("x\uFFFDy\uFFFDz\uFFFD[31m");
    QTest::newRow("bytes that are not UTF-8") << QByteArray("\xff\xfeok\xc3") << QStringLiteral("\uFFFD\uFFFDok\uFFFD");
    // The direction mark between the words is replaced by a single U+FFFD, like a control byte.
    QTest::newRow("direction marks") << QByteArray("abc\xe2\x80\xae" "def") << QStringLiteral("abc\uFFFDdef");
    QTest::newRow("characters beyond the basic plane") << QByteArray("ok \xf0\x9f\x94\xa7") << QStringLiteral("ok 🔧");
    // Six words of 49 letters plus a blank make 6 × 50 = 300 characters, the most kept uncut, so
    // no note is added.
    const QByteArray sixWords = QByteArray(QByteArray(49, 'a') + ' ').repeated(6);
    QTest::newRow("exactly 300 characters") << sixWords << QString::fromLatin1(sixWords);
    QByteArray words;
    // "parola " is 7 bytes, so the loop stops at 58 × 7 = 406; the expected text is the first 300
    // characters followed by a note of 406 bytes.
    while (words.size() < 400)
        words += "parola ";
    QTest::newRow("301 characters and more") << words << QString::fromLatin1(words.left(300)) + more.arg(words.size());
    // Eleven bytes on six lines: only the first five lines survive, and the note still reports all
    // 11 bytes.
    QTest::newRow("six lines") << QByteArray("1\n2\n3\n4\n5\n6") << "1\n2\n3\n4\n5" + more.arg(11);
    // A trailing break adds no sixth line, so nothing is cut and no note follows.
    QTest::newRow("five lines and a last break") << QByteArray("1\n2\n3\n4\n5\n") << "1\n2\n3\n4\n5";
    const QString fifty(50, QLatin1Char('x'));
    // A run without blanks is broken every 50 characters: 70 x become 50, a line feed, then the
    // other 20.
    QTest::newRow("a run without blanks") << QByteArray(70, 'x') << fifty + "\n" + QString(20, QLatin1Char('x'));
    QTest::newRow("line and paragraph separators")
        << QByteArray("1\xe2\x80\xa8" "2\xe2\x80\xa9" "3") << QStringLiteral("1\n2\n3");
    QTest::newRow("vertical tab, form feed, next line")
        << QByteArray("1\v2\f3\xc2\x85" "4") << QStringLiteral("1\n2\n3\n4");
    // 300 line separators of 3 bytes each become line feeds; after four of them the note's "…"
    // sits on the fifth line, which is otherwise empty.
    QTest::newRow("900 bytes of line separators")
        << nineHundredBytesOf(QChar::LineSeparator) << "\n\n\n\n" + more.arg(900);
    // 1000 x would make twenty 50-character pieces; only five lines are kept, so 250 characters
    // come before the note of 1000 bytes.
    QTest::newRow("a long run, cut") << QByteArray(1000, 'x')
                                     << fifty + "\n" + fifty + "\n" + fifty + "\n" + fifty + "\n" + fifty +
                                            more.arg(1000);
}

void TestServiceText::excerpt()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    QCOMPARE(ServiceText::excerpt(body), expected);
    // The same text already read counts its characters instead of its bytes.
    QString asText = QString::fromUtf8(body);
    // The text overload is compared only on rows without a size note whose body holds neither byte
    // 0xFF nor 0xC3; all other rows are checked as bytes alone.
    if (!expected.contains(QStringLiteral("(risposta di")) && !body.contains('\xff') && !body.contains('\xc3'))
        QCOMPARE(ServiceText::excerpt(asText), expected);
}

void TestServiceText::largeBodiesAreReadOnlyAtTheirStart()
{
    // 64 MiB of a downloaded file that broke off: the excerpt holds its start and its size.
    QByteArray body(64 * 1024 * 1024, '\x90');
    // 0x90 is a UTF-8 continuation byte with no lead byte, so the first character after the 8-byte
    // header decodes to U+FFFD, as the next check expects.
    body.replace(0, 8, "HEADER: ");
    const QString excerpt = ServiceText::excerpt(body);
    QVERIFY(excerpt.startsWith(QStringLiteral("HEADER: \uFFFD")));
    QVERIFY(excerpt.endsWith(QStringLiteral("…\n(risposta di 67108864 byte)")));
    // Fewer than 400 characters from a 64 MiB body shows that the cut bounds the result whatever
    // the input size.
    QVERIFY(excerpt.size() < 400);
}

void TestServiceText::everyLineBreakCounts_data()
{
    // Each character Qt lays out as a line break, or that ends a line,
    // filling a 900-byte body: the excerpt keeps to its lines (and one more
    // for its size), however Qt lays it out.
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("line feeds") << nineHundredBytesOf(U'\n');
    QTest::newRow("carriage returns") << nineHundredBytesOf(U'\r');
    QTest::newRow("carriage returns and line feeds") << QByteArray("\r\n").repeated(450);
    QTest::newRow("vertical tabs") << nineHundredBytesOf(U'\v');
    QTest::newRow("form feeds") << nineHundredBytesOf(U'\f');
    QTest::newRow("next lines") << nineHundredBytesOf(0x85);
    QTest::newRow("line separators") << nineHundredBytesOf(QChar::LineSeparator);
    QTest::newRow("paragraph separators") << nineHundredBytesOf(QChar::ParagraphSeparator);
    // U+FDD0 and U+FDD1 take 3 bytes each, so this row holds 1800 bytes: 300 of each character.
    QTest::newRow("Qt's frame marks") << nineHundredBytesOf(0xFDD0) + nineHundredBytesOf(0xFDD1);
    // "riga", a line separator, "altra" and a paragraph separator take 15 bytes; 60 repeats give
    // 900 bytes and 120 breaks.
    QTest::newRow("words between separators") << QByteArray("riga\xe2\x80\xa8" "altra\xe2\x80\xa9").repeated(60);
}

void TestServiceText::everyLineBreakCounts()
{
    QFETCH(QByteArray, body);
    const QString excerpt = ServiceText::excerpt(body);
    // MaxLines + 1 leaves room for the size note's own line; if the check fails, the message
    // prints the count that was laid out.
    QVERIFY2(linesLaidOut(excerpt) <= ServiceText::MaxLines + 1, qPrintable(QString::number(linesLaidOut(excerpt))));
    // The same body, decoded first, must keep the same bound through the text overload.
    QVERIFY(linesLaidOut(ServiceText::excerpt(QString::fromUtf8(body))) <= ServiceText::MaxLines + 1);
    // An entry of a list is one line.
    QCOMPARE(linesLaidOut(ServiceText::entry(QString::fromUtf8(body))), 1);
}

void TestServiceText::entry_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("short and plain") << "VW | Golf | EDC17C46" << "VW | Golf | EDC17C46";
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("line breaks and tabs")
        << QStringLiteral("a\r\nb\nc\td\u2028e\u2029f") << QStringLiteral("a b c d e f");
    QTest::newRow("control and direction marks")
        << QStringLiteral("x\u0007y\u202Ez") << QStringLiteral("x\uFFFDy\uFFFDz");
    QTest::newRow("beyond the basic plane") << QStringLiteral("🔧 Golf") << QStringLiteral("🔧 Golf");
    const QString longest(ServiceText::MaxEntryCharacters, QLatin1Char('n'));
    QTest::newRow("as long as allowed") << longest << longest;
    QTest::newRow("a name of 900,000 characters") << QString(900000, QLatin1Char('n')) << longest + "…";
    QTest::newRow("cut between the halves of a character")
        << QString(ServiceText::MaxEntryCharacters - 1, QLatin1Char('n')) + QStringLiteral("🔧🔧")
        << QString(ServiceText::MaxEntryCharacters - 1, QLatin1Char('n')) + QStringLiteral("🔧…");
}

void TestServiceText::entry()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(ServiceText::entry(text), expected);
}

void TestServiceText::boxOfAHostileBodyFitsTheScreen_data()
{
    QTest::addColumn<QByteArray>("body");
    QByteArray lines;
    for (int i = 0; i < 200000; ++i)
        lines += "riga " + QByteArray::number(i) + "\n";
    QByteArray binary(1 << 20, '\0');
    // Multiplying by the odd number 131 modulo 256 visits every byte value, NUL and the control
    // bytes included.
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) & 0xFF);
    QTest::newRow("200,000 lines") << lines;
    // A whole megabyte with no blank, where no word wrap can help.
    QTest::newRow("one word of a megabyte") << QByteArray(1 << 20, 'W');
    QTest::newRow("a megabyte of binary") << binary;
    QTest::newRow("900 bytes of line separators") << nineHundredBytesOf(QChar::LineSeparator);
    QTest::newRow("900 bytes of paragraph separators") << nineHundredBytesOf(QChar::ParagraphSeparator);
}

void TestServiceText::boxOfAHostileBodyFitsTheScreen()
{
    // The box the editor shows for such an answer lays out within a small screen.
    QFETCH(QByteArray, body);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Driver Scanner"),
                    QStringLiteral("Download driver dalla VPS non riuscito.\n\nHTTP: 500\nRisposta: %1")
                        .arg(ServiceText::excerpt(body)),
                    QMessageBox::Ok);
    // Plain text stops characters in the body that look like markup from being read as rich text.
    box.setTextFormat(Qt::PlainText);
    box.show(); // a box decides where its text wraps when it is shown
    // Processing events lets the show and its layout take effect before the size is read.
    QCoreApplication::processEvents();
    const QSize size = box.size();
    box.hide();
    // 1024 × 600 is the small screen the box must fit; if the check fails, the message prints the
    // measured size.
    QVERIFY2(size.width() <= 1024 && size.height() <= 600,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

QTEST_MAIN(TestServiceText)
#include "tst_servicetext.moc"
