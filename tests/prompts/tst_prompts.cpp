// The real prompts: message boxes and input dialogs show their texts as
// typed (names from project files are never read as rich text, line breaks
// stay), the input dialogs answer as the standard ones do, and the list
// dialog answers with the place of the item chosen and fits the screen.
#include "prompts/Prompts.h"
#include "support/ModalPromptWatcher.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

// A version name as a project received from someone else may carry it.
const QString HostileName = QStringLiteral("<h1>Stage</h1><font color=red>NO</font>");

// How many labels of the prompt show `text` as typed; those that show it
// in another text format are counted in `richLabels`.
int plainLabelsShowing(const QWidget* prompt, const QString& text, int* richLabels)
{
    int plain = 0;
    *richLabels = 0;
    for (const QLabel* label : prompt->findChildren<QLabel*>()) {
        // Only labels whose text matches exactly are counted. A label that shows the text altered,
        // or split over several labels, adds to neither count, so a test expecting one plain label
        // fails.
        if (label->text() != text)
            continue;
        // AutoText and RichText both count as rich, since AutoText may take HostileName's tags as
        // markup.
        if (label->textFormat() == Qt::PlainText)
            ++plain;
        else
            ++*richLabels;
    }
    return plain;
}

} // namespace

// Each test shows a real prompt and hands the shown dialog to the watcher's lambda, which records
// what it shows and answers it. Prompts then returns, and seen() confirms the lambda ran.
class TestPrompts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void messageBoxesShowPlainText_data();
    void messageBoxesShowPlainText();
    void choiceShowsPlainTextAndInformativeText();
    void inputLabelsShowPlainText_data();
    void inputLabelsShowPlainText();
    void inputDialogsAnswerLikeTheStandardOnes();
    void textLeftAsShownGivesBackTheInitialText_data();
    void textLeftAsShownGivesBackTheInitialText();
    void itemChosenByItsPlace();
    void itemChoiceOfLongItemsFitsTheScreen();
};

void TestPrompts::init()
{
    // QtTest calls init() before every test function, so a FakePrompts handler left installed can
    // never intercept these prompts.
    Prompts::setHandler(nullptr); // the real prompts
}

void TestPrompts::messageBoxesShowPlainText_data()
{
    // Each row runs messageBoxesShowPlainText once, so the plain-text format is checked under all
    // four icons.
    QTest::addColumn<QMessageBox::Icon>("icon");
    QTest::newRow("information") << QMessageBox::Information;
    QTest::newRow("warning") << QMessageBox::Warning;
    QTest::newRow("critical") << QMessageBox::Critical;
    QTest::newRow("question") << QMessageBox::Question;
}

void TestPrompts::messageBoxesShowPlainText()
{
    QFETCH(QMessageBox::Icon, icon);
    // The "\n\n" checks that line breaks survive, and the quotes and HostileName's tags check that
    // nothing is read as markup.
    const QString text =
        QStringLiteral("Eliminare definitivamente la versione \"%1\"?\n\nL'operazione non può essere annullata.")
            .arg(HostileName);
    Qt::TextFormat format = Qt::AutoText;
    QString shown;
    int plain = 0;
    int rich = 0;
    // The lambda only copies what the box shows into locals; the checks run after Prompts::message
    // has returned.
    ModalPromptWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        format = box->textFormat();
        shown = box->text();
        plain = plainLabelsShowing(box, text, &rich);
        // The default button is No, so getting Yes back proves the answer comes from the box's
        // result rather than its default.
        box->done(QMessageBox::Yes);
    });
    const QMessageBox::StandardButton answer =
        Prompts::message(nullptr, icon, QStringLiteral("Elimina versione"), text, QMessageBox::Yes | QMessageBox::No,
                         QMessageBox::No);
    QVERIFY(watcher.seen());
    QCOMPARE(answer, QMessageBox::Yes);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(shown, text); // tags and line breaks as typed
    // Exactly one plain label must carry the text, neither missing nor shown twice.
    QCOMPARE(plain, 1);
    QCOMPARE(rich, 0);
}

void TestPrompts::choiceShowsPlainTextAndInformativeText()
{
    const QString text = QStringLiteral("Hai modificato la versione \"%1\".\nSalvare le modifiche?").arg(HostileName);
    const QString informative = QStringLiteral("Nel progetto esiste già la versione \"%1\".\nSostituirla?").arg(HostileName);
    Qt::TextFormat format = Qt::AutoText;
    int plainText = 0;
    int plainInformative = 0;
    int rich = 0;
    int richInformative = 0;
    ModalPromptWatcher<QMessageBox> watcher([&](QMessageBox* box) {
        format = box->textFormat();
        plainText = plainLabelsShowing(box, text, &rich);
        plainInformative = plainLabelsShowing(box, informative, &richInformative);
        // The button is found by its text. "Sostituisci" is index 1 in the list given, so choice
        // must return 1, a place in that list and not a StandardButton.
        for (QAbstractButton* button : box->buttons()) {
            if (button->text() == QStringLiteral("Sostituisci"))
                button->click();
        }
    });
    // Both defaultIndex and escapeIndex are 0, so a result of 1 can only come from the click.
    const int chosen = Prompts::choice(nullptr, QMessageBox::Question, QStringLiteral("Salva in"), text,
                                       {QStringLiteral("Annulla"), QStringLiteral("Sostituisci")}, 0, 0, informative);
    QVERIFY(watcher.seen());
    QCOMPARE(chosen, 1);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(plainText, 1);
    QCOMPARE(rich, 0);
    QCOMPARE(plainInformative, 1);
    QCOMPARE(richInformative, 0);
}

void TestPrompts::inputLabelsShowPlainText_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << "text";
    QTest::newRow("item") << "item";
    QTest::newRow("int") << "int";
    QTest::newRow("double") << "double";
}

void TestPrompts::inputLabelsShowPlainText()
{
    QFETCH(QString, kind);
    const QString label = QStringLiteral("ECU identificata: %1\n\nSeleziona il Driver:").arg(HostileName);
    int plain = 0;
    int rich = 0;
    // The watcher waits for a plain QDialog because the item prompt is a QDialog holding a combo
    // box, while the other kinds show a QInputDialog.
    ModalPromptWatcher<QDialog> watcher([&](QDialog* dialog) {
        plain = plainLabelsShowing(dialog, label, &rich);
        // Rejecting makes every kind report Cancel; chooseItem then returns -1, which is how `ok`
        // is derived for it.
        dialog->reject();
    });
    // `ok` starts true, so the check below proves each prompt itself sets it to false on Cancel.
    bool ok = true;
    if (kind == QLatin1String("text"))
        Prompts::getText(nullptr, QStringLiteral("Titolo"), label, QString(), &ok);
    else if (kind == QLatin1String("item"))
        ok = Prompts::chooseItem(nullptr, QStringLiteral("Titolo"), label, {HostileName}) >= 0;
    else if (kind == QLatin1String("int"))
        Prompts::getInt(nullptr, QStringLiteral("Titolo"), label, 1, 0, 10, 1, &ok);
    else
        Prompts::getDouble(nullptr, QStringLiteral("Titolo"), label, 1, 0, 10, 2, &ok);
    QVERIFY(watcher.seen());
    QVERIFY(!ok);
    QCOMPARE(plain, 1);
    QCOMPARE(rich, 0);
}

void TestPrompts::inputDialogsAnswerLikeTheStandardOnes()
{
    // One `ok` is shared by the blocks; each prompt call overwrites it.
    bool ok = false;
    {
        QString title;
        QLineEdit::EchoMode mode = QLineEdit::Normal;
        ModalPromptWatcher<QInputDialog> watcher([&](QInputDialog* dialog) {
            title = dialog->windowTitle();
            mode = dialog->textEchoMode();
            // The dialog must start with the initial text passed to getText.
            QCOMPARE(dialog->textValue(), QStringLiteral("iniziale"));
            dialog->setTextValue(QStringLiteral("scritto"));
            dialog->accept();
        });
        const QString typed = Prompts::getText(nullptr, QStringLiteral("Nome"), QStringLiteral("Nuovo nome:"),
                                               QStringLiteral("iniziale"), &ok, QLineEdit::Password);
        QVERIFY(watcher.seen());
        QVERIFY(ok);
        QCOMPARE(typed, QStringLiteral("scritto"));
        QCOMPARE(title, QStringLiteral("Nome"));
        QCOMPARE(mode, QLineEdit::Password);
    }
    {
        ModalPromptWatcher<QInputDialog> watcher([](QInputDialog* dialog) {
            // These are the arguments at the getInt call below: value 7, minimum -5, maximum 50,
            // step 3.
            QCOMPARE(dialog->intMinimum(), -5);
            QCOMPARE(dialog->intMaximum(), 50);
            QCOMPARE(dialog->intValue(), 7);
            QCOMPARE(dialog->intStep(), 3);
            dialog->setIntValue(12);
            dialog->accept();
        });
        QCOMPARE(Prompts::getInt(nullptr, QStringLiteral("Numero"), QStringLiteral("Valore:"), 7, -5, 50, 3, &ok), 12);
        QVERIFY(watcher.seen());
        QVERIFY(ok);
    }
    {
        ModalPromptWatcher<QInputDialog> watcher([](QInputDialog* dialog) { dialog->reject(); });
        // Cancelled: the value given, as the standard dialog answers.
        QCOMPARE(Prompts::getInt(nullptr, QStringLiteral("Numero"), QStringLiteral("Valore:"), 7, -5, 50, 3, &ok), 7);
        QVERIFY(!ok);
    }
    {
        ModalPromptWatcher<QInputDialog> watcher([](QInputDialog* dialog) {
            // The arguments passed are value 5, range -1000 to 1000 and decimals 2.
            QCOMPARE(dialog->doubleDecimals(), 2);
            QCOMPARE(dialog->doubleMinimum(), -1000.0);
            QCOMPARE(dialog->doubleMaximum(), 1000.0);
            QCOMPARE(dialog->doubleValue(), 5.0);
            // 12.25 has two decimals, so the spin box keeps it without rounding.
            dialog->setDoubleValue(12.25);
            dialog->accept();
        });
        QCOMPARE(Prompts::getDouble(nullptr, QStringLiteral("Percentuale"), QStringLiteral("Percentuale:"), 5, -1000,
                                    1000, 2, &ok),
                 12.25);
        QVERIFY(ok);
    }
}

void TestPrompts::textLeftAsShownGivesBackTheInitialText_data()
{
    // The box's line holds at most 32767 characters: a longer text shows cut.
    QTest::addColumn<QString>("initial");
    QTest::addColumn<QString>("typed"); // null: OK on the box as it was shown
    QTest::addColumn<QString>("answer");
    const QString padded = QStringLiteral(" Stage 1 ");
    // The name is 7 + 40000 + 1 = 40008 characters, so the line shows only its first 32767.
    const QString longName = QStringLiteral(" Stage ") + QString(40000, QLatin1Char('x')) + QStringLiteral(" ");
    // Blanks around the name are kept, neither trimmed in the box nor in the answer.
    QTest::newRow("blanks around, left as shown") << padded << QString() << padded;
    QTest::newRow("blanks around, typed") << padded << "Stage 1" << "Stage 1";
    QTest::newRow("longer than the line, left as shown") << longName << QString() << longName;
    // Typing exactly the shown prefix counts as leaving it as shown, so the whole 40008 characters
    // come back.
    QTest::newRow("longer than the line, typed as shown") << longName << longName.left(32767) << longName;
    // Typing something different from the shown prefix gives exactly what was typed, here 100
    // characters.
    QTest::newRow("longer than the line, cut shorter") << longName << longName.left(100) << longName.left(100);
}

void TestPrompts::textLeftAsShownGivesBackTheInitialText()
{
    QFETCH(QString, initial);
    QFETCH(QString, typed);
    QFETCH(QString, answer);
    QString shown;
    ModalPromptWatcher<QInputDialog> watcher([&](QInputDialog* dialog) {
        // `shown` is read before any typing, so it holds what the line got from `initial`, checked
        // below to be cut at 32767.
        shown = dialog->textValue();
        // Only a null `typed` means no typing; an empty string would clear the line.
        if (!typed.isNull())
            dialog->setTextValue(typed);
        dialog->accept();
    });
    bool ok = false;
    const QString given = Prompts::getText(nullptr, QStringLiteral("Nome"), QStringLiteral("Nuovo nome:"), initial, &ok);
    QVERIFY(watcher.seen());
    QVERIFY(ok);
    QCOMPARE(shown, initial.left(32767));
    // Sizes are compared first, so a cut answer fails with two lengths, such as 32767 against
    // 40008, rather than with the long texts.
    QCOMPARE(given.size(), answer.size());
    QCOMPARE(given, answer);
}

void TestPrompts::itemChosenByItsPlace()
{
    // Two items of the same text: the one chosen is known by its place.
    const QStringList items{QStringLiteral("VW Golf"), QStringLiteral("Audi A3"), QStringLiteral("VW Golf")};
    {
        QString title;
        QStringList shown;
        int offered = -1;
        ModalPromptWatcher<QDialog> watcher([&](QDialog* dialog) {
            title = dialog->windowTitle();
            // The list must be a non-editable combo box, so the answer is always one of the items
            // offered.
            auto* list = dialog->findChild<QComboBox*>();
            QVERIFY(list);
            QVERIFY(!list->isEditable());
            for (int i = 0; i < list->count(); ++i)
                shown << list->itemText(i);
            // `offered` must be 1, the current index passed to chooseItem below.
            offered = list->currentIndex();
            // Index 2 is the second "VW Golf". A lookup by text would find index 0, so a return of
            // 2 proves the place is used.
            list->setCurrentIndex(2);
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
        });
        QCOMPARE(Prompts::chooseItem(nullptr, QStringLiteral("Veicolo"), QStringLiteral("Marca:"), items, 1), 2);
        QVERIFY(watcher.seen());
        QCOMPARE(title, QStringLiteral("Veicolo"));
        QCOMPARE(shown, items);
        QCOMPARE(offered, 1);
    }
    {
        ModalPromptWatcher<QDialog> watcher([](QDialog* dialog) {
            // Cancel must give -1 even though a current item was set.
            dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
        });
        QCOMPARE(Prompts::chooseItem(nullptr, QStringLiteral("Veicolo"), QStringLiteral("Marca:"), items, 1), -1);
        QVERIFY(watcher.seen());
    }
}

void TestPrompts::itemChoiceOfLongItemsFitsTheScreen()
{
    // Items of a great width (names of 20,000 letters, glyphs wider than
    // letters) are shown elided: the dialog and its buttons fit the screen,
    // and each item still answers for itself.
    const QString name(20000, QLatin1Char('W'));
    // Two names of 20001 characters differing only in their last letter, 300 wide glyphs, and one
    // short item.
    const QStringList items{name + QStringLiteral("A"), name + QStringLiteral("B"),
                            QString(300, QChar(0xFDFD)), QStringLiteral("corto")};
    QRect dialogRect;
    QRect screenRect;
    int buttonsShown = 0;
    ModalPromptWatcher<QDialog> watcher([&](QDialog* dialog) {
        // Pending events are run first, so the layout has settled before the geometry is read.
        QCoreApplication::processEvents();
        dialogRect = dialog->frameGeometry();
        screenRect = dialog->screen()->availableGeometry();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        for (QAbstractButton* button : buttons->buttons()) {
            // Each button's rectangle is mapped into dialog coordinates; it counts only if it is
            // visible and lies wholly inside the dialog.
            const QRect inDialog(button->mapTo(dialog, QPoint(0, 0)), button->size());
            buttonsShown += button->isVisible() && dialog->rect().contains(inDialog) ? 1 : 0;
        }
        // Index 1 is the "B" name, which elided may look like "A". A return of 1 shows it still
        // answers for itself.
        dialog->findChild<QComboBox*>()->setCurrentIndex(1);
        buttons->button(QDialogButtonBox::Ok)->click();
    });
    QCOMPARE(Prompts::chooseItem(nullptr, QStringLiteral("Ricerca Mappe"), QStringLiteral("Seleziona il Driver:"),
                                 items),
             1);
    QVERIFY(watcher.seen());
    // The dialog must fit both a fixed 1920 x 1080 bound and the screen's available area; either
    // failure prints the dialog's size.
    QVERIFY2(dialogRect.width() <= 1920 && dialogRect.height() <= 1080,
             qPrintable(QStringLiteral("%1 x %2").arg(dialogRect.width()).arg(dialogRect.height())));
    QVERIFY2(dialogRect.width() <= screenRect.width() && dialogRect.height() <= screenRect.height(),
             qPrintable(QStringLiteral("%1 x %2").arg(dialogRect.width()).arg(dialogRect.height())));
    QCOMPARE(buttonsShown, 2); // OK and Cancel, within the dialog
}

// QTEST_MAIN creates the application and runs every slot. The moc include is needed because
// Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestPrompts)
#include "tst_prompts.moc"
