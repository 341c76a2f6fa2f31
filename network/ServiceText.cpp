#include "network/ServiceText.h"


namespace {

// What stands for a character that cannot be shown, a line break and a blank.
constexpr QStringView Replacement = u"\uFFFD";
constexpr QStringView Break = u"\n";
constexpr QStringView Blank = u" ";

// Control and format characters (direction marks among them), halves of
// characters, and code points that stand for nothing shown (U+FDD0 and
// U+FDD1 among them, which Qt's text documents take for frame marks and
// break lines at).
bool unprintable(char32_t code)
{
    switch (QChar::category(code)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Other_PrivateUse:
        return true;
    default:
        return false;
    }
}

// Characters that end a line, besides the carriage return: the line feed,
// the vertical tab, the form feed, the next-line control and the line and
// paragraph separators (which Qt lays out as line breaks).
bool endsLine(QChar c)
{
    switch (c.unicode()) {
    case 0x000A:
    case 0x000B:
    case 0x000C:
    case 0x0085:
    case QChar::LineSeparator:
    case QChar::ParagraphSeparator:
        return true;
    default:
        return false;
    }
}

// One character of a text as it is shown, read from position `i`.
struct Shown
{
    enum Kind { LineBreak, Blank, Visible };
    Kind kind = Visible;
    QStringView text;  // what stands for it: U+FFFD for what cannot be shown
    qsizetype end = 0; // the position after it
};

Shown shownAt(const QString& text, qsizetype i)
{
    const QChar c = text.at(i);
    if (c == QLatin1Char('\r')) {
        // A carriage return and the line feed after it are one break.
        const bool pair = i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n');
        return {Shown::LineBreak, Break, i + (pair ? 2 : 1)};
    }
    if (endsLine(c))
        return {Shown::LineBreak, Break, i + 1};
    if (c == QLatin1Char('\t'))
        return {Shown::Blank, Blank, i + 1};
    if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
        // A character outside the basic plane: both halves or neither.
        if (unprintable(QChar::surrogateToUcs4(c, text.at(i + 1))))
            return {Shown::Visible, Replacement, i + 2};
        return {Shown::Visible, QStringView(text).mid(i, 2), i + 2};
    }
    if (unprintable(c.unicode()))
        return {Shown::Visible, Replacement, i + 1};
    return {c.isSpace() ? Shown::Blank : Shown::Visible, QStringView(text).mid(i, 1), i + 1};
}

// The excerpt of `text`, of which `more` says whether anything follows;
// `size` is the whole size as said when the excerpt is cut.
QString bounded(const QString& text, bool more, const QString& size)
{
    QString result;
    result.reserve(qMin<qsizetype>(text.size(), ServiceText::MaxCharacters) + 64);
    int characters = 0;
    int lines = 1;
    int run = 0;
    bool cut = more;
    for (qsizetype i = 0; i < text.size();) {
        const Shown shown = shownAt(text, i);
        i = shown.end;
        if (shown.kind == Shown::LineBreak) {
            if (lines == ServiceText::MaxLines) {
                cut = i < text.size() || more;
                break;
            }
            ++lines;
            run = 0;
            result.append(shown.text);
            continue;
        }
        if (characters == ServiceText::MaxCharacters) {
            cut = true;
            break;
        }
        if (shown.kind == Shown::Blank) {
            run = 0;
        } else if (run == ServiceText::MaxRunLength) {
            // A run without blanks breaks onto a line of its own.
            if (lines == ServiceText::MaxLines) {
                cut = true;
                break;
            }
            ++lines;
            run = 0;
            result.append(QLatin1Char('\n'));
        }
        result.append(shown.text);
        ++characters;
        if (shown.kind == Shown::Visible)
            ++run;
    }
    if (cut)
        result += QStringLiteral("…\n(") + size + QLatin1Char(')');
    return result;
}

} // namespace

QString ServiceText::excerpt(const QByteArray& body)
{
    // Only the start is read: each character takes at most four bytes, and
    // a byte that is not UTF-8 becomes one character.
    const qsizetype read = qMin<qsizetype>(body.size(), qsizetype(MaxCharacters + MaxLines) * 4 + 4);
    const QString start = read == body.size() ? QString::fromUtf8(body)
                                              : QString::fromUtf8(QByteArrayView(body.constData(), read));
    return bounded(start, read < body.size(), QStringLiteral("risposta di %1 byte").arg(body.size()));
}

QString ServiceText::excerpt(const QString& text)
{
    return bounded(text, false, QStringLiteral("testo di %1 caratteri").arg(text.size()));
}

QString ServiceText::entry(const QString& text)
{
    QString result;
    result.reserve(qMin<qsizetype>(text.size(), MaxEntryCharacters) + 1);
    int characters = 0;
    for (qsizetype i = 0; i < text.size();) {
        if (characters == MaxEntryCharacters) {
            result.append(QStringLiteral("…"));
            break;
        }
        const Shown shown = shownAt(text, i);
        i = shown.end;
        // One line: a line break is a blank.
        result.append(shown.kind == Shown::LineBreak ? Blank : shown.text);
        ++characters;
    }
    return result;
}
