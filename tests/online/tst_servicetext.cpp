#include "online/ServiceText.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

class TestServiceText : public QObject
{
    Q_OBJECT

private slots:
    void excerpt_data();
    void excerpt();
    void largeBodiesAreReadOnlyAtTheirStart();
    void boxOfAHostileBodyFitsTheScreen_data();
    void boxOfAHostileBodyFitsTheScreen();
};

void TestServiceText::excerpt_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    const QString more = QStringLiteral("…\n(risposta di %1 byte)");
    QTest::newRow("short and plain") << QByteArray("Abbonamento scaduto") << "Abbonamento scaduto";
    QTest::newRow("accented, two lines") << QByteArray("Verrà attivato.\nGrazie") << "Verrà attivato.\nGrazie";
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("CR LF and tabs") << QByteArray("a\r\nb\rc\td") << "a\nb\nc d";
    QTest::newRow("control bytes and escapes")
        << QByteArray("x\x00y\x07z\x1b[31m", 10) << QStringLiteral("x\uFFFDy\uFFFDz\uFFFD[31m");
    QTest::newRow("bytes that are not UTF-8") << QByteArray("\xff\xfeok\xc3") << QStringLiteral("\uFFFD\uFFFDok\uFFFD");
    QTest::newRow("direction marks") << QByteArray("abc\xe2\x80\xae" "def") << QStringLiteral("abc\uFFFDdef");
    QTest::newRow("characters beyond the basic plane") << QByteArray("ok \xf0\x9f\x94\xa7") << QStringLiteral("ok 🔧");
    const QByteArray sixWords = QByteArray(QByteArray(49, 'a') + ' ').repeated(6);
    QTest::newRow("exactly 300 characters") << sixWords << QString::fromLatin1(sixWords);
    QByteArray words;
    while (words.size() < 400)
        words += "parola ";
    QTest::newRow("301 characters and more") << words << QString::fromLatin1(words.left(300)) + more.arg(words.size());
    QTest::newRow("six lines") << QByteArray("1\n2\n3\n4\n5\n6") << "1\n2\n3\n4\n5" + more.arg(11);
    QTest::newRow("five lines and a last break") << QByteArray("1\n2\n3\n4\n5\n") << "1\n2\n3\n4\n5";
    const QString fifty(50, QLatin1Char('x'));
    QTest::newRow("a run without blanks") << QByteArray(70, 'x') << fifty + "\n" + QString(20, QLatin1Char('x'));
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
    if (!expected.contains(QStringLiteral("(risposta di")) && !body.contains('\xff') && !body.contains('\xc3'))
        QCOMPARE(ServiceText::excerpt(asText), expected);
}

void TestServiceText::largeBodiesAreReadOnlyAtTheirStart()
{
    // 64 MiB of a downloaded file that broke off: the excerpt holds its start and its size.
    QByteArray body(64 * 1024 * 1024, '\x90');
    body.replace(0, 8, "HEADER: ");
    const QString excerpt = ServiceText::excerpt(body);
    QVERIFY(excerpt.startsWith(QStringLiteral("HEADER: \uFFFD")));
    QVERIFY(excerpt.endsWith(QStringLiteral("…\n(risposta di 67108864 byte)")));
    QVERIFY(excerpt.size() < 400);
}

void TestServiceText::boxOfAHostileBodyFitsTheScreen_data()
{
    QTest::addColumn<QByteArray>("body");
    QByteArray lines;
    for (int i = 0; i < 200000; ++i)
        lines += "riga " + QByteArray::number(i) + "\n";
    QByteArray binary(1 << 20, '\0');
    for (int i = 0; i < binary.size(); ++i)
        binary[i] = char((i * 131) & 0xFF);
    QTest::newRow("200,000 lines") << lines;
    QTest::newRow("one word of a megabyte") << QByteArray(1 << 20, 'W');
    QTest::newRow("a megabyte of binary") << binary;
}

void TestServiceText::boxOfAHostileBodyFitsTheScreen()
{
    // The box the editor shows for such an answer lays out within a small screen.
    QFETCH(QByteArray, body);
    QMessageBox box(QMessageBox::Warning, QStringLiteral("Driver Scanner"),
                    QStringLiteral("Download driver dalla VPS non riuscito.\n\nHTTP: 500\nRisposta: %1")
                        .arg(ServiceText::excerpt(body)),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.show(); // a box decides where its text wraps when it is shown
    QCoreApplication::processEvents();
    const QSize size = box.size();
    box.hide();
    QVERIFY2(size.width() <= 1024 && size.height() <= 600,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

QTEST_MAIN(TestServiceText)
#include "tst_servicetext.moc"
