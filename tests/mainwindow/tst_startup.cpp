/*
 * Checks the helpers the editor runs before its main window appears. These cover the application's
 * identity and window title, the folders searched for Qt's own translations, and whether
 * installing a translation turns the standard dialog buttons Italian. They also cover the embedded
 * logo and the splash screen's logo and progress bar. The translation tests find installed
 * translators as children of the application object and remove them at the end, so later tests see
 * the untranslated texts again. The progress tests call runProgress with a pause they choose, so
 * that a run can be both counted and timed.
 */
#include "mainwindow/Startup.h"
#include "resources/TorvaneResources.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QLibraryInfo>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTranslator>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <QSignalSpy>
#include <QtTest>

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestStartup : public QObject
{
    Q_OBJECT

private slots:
    void applicationIdentityAndTitle();
    void qtTranslationFolders();
    void qtSpeaksItalian();
    void qtTranslationFromTheProgramsFolder();
    void embeddedLogo();
    void splashLogoFits();
    void progressBarGeometry_data();
    void progressBarGeometry();
    void progressBarSetUp();
    void progressRunsTwentyOneValues();
    void progressPausesAfterEachValue();
};

void TestStartup::applicationIdentityAndTitle()
{
    // The identity is set first, because the names and version read below come from it; the title
    // embeds the same version.
    Startup::setApplicationIdentity();
    QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Torvane"));
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Torvane"));
    QCOMPARE(QCoreApplication::applicationVersion(), QStringLiteral("1.1.6"));
    QCOMPARE(Startup::mainWindowTitle(), QStringLiteral("Torvane - Versione 1.1.6"));
}

void TestStartup::qtTranslationFolders()
{
    const QStringList folders = Startup::qtTranslationFolders();
    // Qt's own translations folder comes first; the program's folder must also be in the list,
    // which lets a catalogue shipped beside the program be found.
    QCOMPARE(folders.value(0), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    QVERIFY(folders.contains(QCoreApplication::applicationDirPath()));
}

namespace {

// The texts of a button box's Cancel and Open buttons.
QStringList standardButtonTexts()
{
    // The box exists only to read Qt's possibly translated texts for two standard buttons; the
    // ampersand mnemonic marker is removed so that the comparison does not depend on which letter
    // is the shortcut.
    QDialogButtonBox box(QDialogButtonBox::Cancel | QDialogButtonBox::Open);
    return {box.button(QDialogButtonBox::Cancel)->text().remove(QLatin1Char('&')),
            box.button(QDialogButtonBox::Open)->text().remove(QLatin1Char('&'))};
}

// Removes the translators installed during a test.
void removeTranslators()
{
    // Only translators whose parent is the application object are found; each is uninstalled
    // before it is deleted, so no deleted translator stays installed.
    for (QTranslator* translator : QCoreApplication::instance()->findChildren<QTranslator*>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

} // namespace

void TestStartup::qtSpeaksItalian()
{
    // Starting from the English texts means a translator left behind by an earlier test makes this
    // check fail.
    QCOMPARE(standardButtonTexts(), (QStringList{"Cancel", "Open"}));
    // Qt's translations come with the Debian packages the editor needs.
    QVERIFY(Startup::installQtTranslation());
    QCOMPARE(standardButtonTexts(), (QStringList{"Annulla", "Apri"}));
    removeTranslators();
    // Once the translators are removed the texts fall back, which shows that the Italian came from
    // the translator just installed.
    QCOMPARE(standardButtonTexts(), (QStringList{"Cancel", "Open"}));
}

void TestStartup::qtTranslationFromTheProgramsFolder()
{
    // As shipped beside the program: only the base catalogue, after a folder
    // that does not exist.
    const QString source = QDir(QLibraryInfo::path(QLibraryInfo::TranslationsPath)).filePath("qtbase_it.qm");
    QVERIFY2(QFile::exists(source), qPrintable(source));
    QTemporaryDir programFolder;
    QVERIFY(QFile::copy(source, programFolder.filePath(QStringLiteral("qtbase_it.qm"))));
    const QString missing = programFolder.filePath(QStringLiteral("missing"));
    // A folder without the catalogue makes the call return false and install nothing, so the
    // buttons stay in English; the next call finds the catalogue in the second folder.
    QVERIFY(!Startup::installQtTranslation({missing}));
    QCOMPARE(standardButtonTexts(), (QStringList{"Cancel", "Open"}));
    QVERIFY(Startup::installQtTranslation({missing, programFolder.path()}));
    QCOMPARE(standardButtonTexts(), (QStringList{"Annulla", "Apri"}));
    removeTranslators();
}

void TestStartup::embeddedLogo()
{
    TorvaneResources::ensureLoaded();
    TorvaneResources::ensureLoaded(); // a second call changes nothing
    QVERIFY(QFile::exists(QStringLiteral(":/resources/torvane.png")));
    const QPixmap logo(QStringLiteral(":/resources/torvane.png"));
    QVERIFY(!logo.isNull());
}

void TestStartup::splashLogoFits()
{
    const QPixmap logo = Startup::splashLogo();
    QVERIFY(!logo.isNull());
    // The logo must fit inside a 600 by 400 box.
    QVERIFY(logo.width() <= 600);
    QVERIFY(logo.height() <= 400);
    // Scaled to fit: one side touches the box.
    QVERIFY(logo.width() == 600 || logo.height() == 400);
}

void TestStartup::progressBarGeometry_data()
{
    QTest::addColumn<QSize>("logo");
    QTest::addColumn<QRect>("expected");
    // The rows show the rule: the bar is inset 80 from each side and is 18 high, and its top lies
    // 45 above the logo's bottom edge; for 600 by 338, the width is 600 - 160 = 440 and the top is
    // 338 - 45 = 293.
    QTest::newRow("600x400") << QSize(600, 400) << QRect(80, 355, 440, 18);
    QTest::newRow("600x338") << QSize(600, 338) << QRect(80, 293, 440, 18);
    QTest::newRow("400x400") << QSize(400, 400) << QRect(80, 355, 240, 18);
}

void TestStartup::progressBarGeometry()
{
    QFETCH(QSize, logo);
    QFETCH(QRect, expected);
    // The rectangle computed alone and the one that setUpProgressBar applies must agree.
    QCOMPARE(Startup::progressBarGeometry(logo), expected);
    QProgressBar bar;
    Startup::setUpProgressBar(bar, logo);
    QCOMPARE(bar.geometry(), expected);
}

void TestStartup::progressBarSetUp()
{
    QWidget splash;
    QProgressBar bar(&splash);
    Startup::setUpProgressBar(bar, QSize(600, 400));
    QCOMPARE(bar.minimum(), 0);
    QCOMPARE(bar.maximum(), 100);
    QCOMPARE(bar.value(), 0);
    QVERIFY(bar.isTextVisible());
    QCOMPARE(bar.format(), QStringLiteral("%p%"));
    // The style sheet is compared character for character, so any change to it must be repeated
    // here.
    QCOMPARE(bar.styleSheet(),
             QStringLiteral("QProgressBar {border: 1px solid #333;border-radius: 7px;background-color: #111;"
                            "text-align: center;color: white;font-weight: bold;}"
                            "QProgressBar::chunk {background-color: #20d040;border-radius: 6px;}"));
}

void TestStartup::progressRunsTwentyOneValues()
{
    QProgressBar bar;
    Startup::setUpProgressBar(bar, QSize(600, 400));
    QList<int> values;
    // valueChanged fires only on a real change, so the starting value of 0 is never recorded.
    connect(&bar, &QProgressBar::valueChanged, this, [&values](int v) { values.append(v); });
    // A pause of 0 keeps the run instant; the step and pause constants are checked separately
    // below.
    Startup::runProgress(bar, 0);
    QList<int> expected;
    for (int v = 5; v <= 100; v += 5)
        expected.append(v);
    // 0 is already set when the run begins; the other twenty follow in order.
    QCOMPARE(values, expected);
    QCOMPARE(bar.value(), 100);
    QCOMPARE(Startup::ProgressPauseMs, 130);
    QCOMPARE(Startup::ProgressStep, 5);
}

void TestStartup::progressPausesAfterEachValue()
{
    QProgressBar bar;
    Startup::setUpProgressBar(bar, QSize(600, 400));
    QElapsedTimer timer;
    timer.start();
    Startup::runProgress(bar, 10);
    // 21 pauses, the last one after 100 as well.
    QVERIFY(timer.elapsed() >= 21 * 10 - 5);
}

QTEST_MAIN(TestStartup)
#include "tst_startup.moc"
