#include "online/ServiceText.h"


namespace {

const QChar Replacement(0xFFFD);

// Control and format characters (direction marks among them), halves of
// characters, and code points that stand for nothing shown.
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
    for (qsizetype i = 0; i < text.size(); ++i) {
        QChar c = text.at(i);
        if (c == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                continue; // the line feed that follows breaks the line
            c = QLatin1Char('\n');
        } else if (c == QLatin1Char('\t')) {
            c = QLatin1Char(' ');
        } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            // A character outside the basic plane: both halves or neither.
            if (characters + 1 > ServiceText::MaxCharacters || run + 1 > ServiceText::MaxRunLength) {
                cut = true;
                break;
            }
            if (!unprintable(QChar::surrogateToUcs4(c, text.at(i + 1)))) {
                result.append(c);
                result.append(text.at(i + 1));
            } else {
                result.append(Replacement);
            }
            ++i;
            ++characters;
            ++run;
            continue;
        } else if (c != QLatin1Char('\n') && unprintable(c.unicode())) {
            c = Replacement;
        }

        if (c == QLatin1Char('\n')) {
            if (lines == ServiceText::MaxLines) {
                cut = i + 1 < text.size() || more;
                break;
            }
            ++lines;
            run = 0;
            result.append(c);
            continue;
        }
        if (characters == ServiceText::MaxCharacters) {
            cut = true;
            break;
        }
        if (c.isSpace()) {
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
        result.append(c);
        ++characters;
        if (!c.isSpace())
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
