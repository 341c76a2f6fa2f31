#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>
#include <vector>

namespace A2LScannerBytes {

// Byte classes: \s of the file (space, tab, LF, VT, FF, CR), the quote and the
// slash that may open a comment. Every other byte belongs to a word.
constexpr uchar kSpace = 1;
constexpr uchar kQuote = 2;
constexpr uchar kSlash = 4;

constexpr std::array<uchar, 256> makeClasses()
{
    std::array<uchar, 256> classes{};
    for (const char c : {' ', '\t', '\n', '\v', '\f', '\r'})
        classes[uchar(c)] = kSpace;
    classes[uchar('"')] = kQuote;
    classes[uchar('/')] = kSlash;
    return classes;
}
inline constexpr std::array<uchar, 256> kClass = makeClasses();

} // namespace A2LScannerBytes

// Splits the bytes of an A2L / DAMOS description into words and quoted
// strings. Comments (/* ... */ and // to the end of the line) outside strings
// separate words like spaces; a /* that no */ follows is text. In a string, a
// backslash takes the next byte with it and "" stands for a quote, so a string
// may span lines.
//
// A string whose closing quote is missing would swallow the blocks after it.
// So a string never runs past a line that starts with /begin or /end, nor to
// the end of the text: such a string is unclosed. It ends on its first line:
// at a quote followed by a space when backslashes are read as plain characters
// (a path written "C:\temp\"), else at the end of the line. The reading goes
// on after it, so every later block is read. The scanner notes where the
// unclosed strings open.
//
// The scanner only reads the bytes it is given, which must outlive it and its
// tokens. Tokenizing is the same from any position the scanner has passed
// between two tokens, so a caller may look ahead and go back with
// position/setPosition.
class A2LScanner
{
public:
    enum class Kind { End, Word, String };

    struct Token
    {
        Kind kind = Kind::End;
        // A word's bytes, or a string's bytes between its quotes as written.
        QByteArrayView text;
    };

    // noCloseFrom: where a /* is known to have no */ after it, when known.
    explicit A2LScanner(QByteArrayView text, qsizetype noCloseFrom = std::numeric_limits<qsizetype>::max())
        : m_data(text.data()), m_size(text.size()), m_noCloseFrom(noCloseFrom)
    {
    }

    qsizetype position() const { return m_pos; }
    // Where the unclosed strings read so far open (their quote), in text
    // order: the first kUnclosedKept of them, and how many there are.
    static constexpr int kUnclosedKept = 10;
    const std::vector<qsizetype>& unclosedStrings() const { return m_unclosedAt; }
    int unclosedStringCount() const { return m_unclosedCount; }
    qsizetype noCloseFrom() const { return m_noCloseFrom; }
    void setPosition(qsizetype pos) { m_pos = pos; }

    Token next()
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        const qsizetype i = skipSpacesAndComments(m_pos);
        if (i >= n) {
            m_pos = n;
            return Token();
        }
        if (d[i] == '"')
            return readString(i);
        qsizetype j = i + 1;
        while (j < n) {
            const uchar k = A2LScannerBytes::kClass[uchar(d[j])];
            if (k == 0) {
                ++j;
                continue;
            }
            if (k != A2LScannerBytes::kSlash)
                break;
            if (j + 1 < n && (d[j + 1] == '/' || (d[j + 1] == '*' && j < m_noCloseFrom)))
                break;
            ++j;
        }
        m_pos = j;
        return Token{Kind::Word, QByteArrayView(d + i, j - i)};
    }

private:
    static bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

    qsizetype skipSpaces(qsizetype i) const
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        while (i < n && A2LScannerBytes::kClass[uchar(d[i])] == A2LScannerBytes::kSpace)
            ++i;
        return i;
    }

    // The start of the next token from i, or the end of the text.
    qsizetype skipSpacesAndComments(qsizetype i)
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        for (;;) {
            i = skipSpaces(i);
            if (i + 1 >= n || d[i] != '/')
                return i;
            if (d[i + 1] == '/') {
                i += 2;
                while (i < n && !isLineEnd(d[i]))
                    ++i;
                continue;
            }
            if (d[i + 1] != '*' || i >= m_noCloseFrom)
                return i;
            const std::string_view rest(d + i + 2, size_t(n - i - 2));
            const size_t close = rest.find("*/");
            if (close == std::string_view::npos) {
                // No comment closes after here: every later /* is text.
                m_noCloseFrom = i;
                return i;
            }
            i += 2 + qsizetype(close) + 2;
        }
    }

    // A line that starts at `at` begins with /begin or /end (any letter case,
    // after spaces or tabs, followed by a space or the end of the text).
    bool blockKeywordStartsLine(qsizetype at) const
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        while (at < n && (d[at] == ' ' || d[at] == '\t'))
            ++at;
        for (const std::string_view keyword : {std::string_view("/begin"), std::string_view("/end")}) {
            const qsizetype end = at + qsizetype(keyword.size());
            if (end > n)
                continue;
            bool same = d[at] == '/';
            for (size_t k = 1; k < keyword.size() && same; ++k)
                same = (d[at + qsizetype(k)] | 0x20) == keyword[k];
            if (same && (end == n || A2LScannerBytes::kClass[uchar(d[end])] == A2LScannerBytes::kSpace))
                return true;
        }
        return false;
    }

    // The string whose opening quote is at `open`.
    Token readString(qsizetype open)
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        if (open == m_regionOpen)
            return unclosedString(open, m_regionLimit);
        // A string that opens inside the reach of the last unclosed one is
        // unclosed too, with the same limit, once its reading falls in step
        // with that string's reading: that string found no closing quote up
        // to its limit, and both read the same bytes from the one after a
        // byte that is neither a backslash nor a quote. So no byte is read
        // again and again by the strings that open there.
        const bool inRegion = open > m_regionOpen && open < m_regionLimit;
        qsizetype j = open + 1;
        while (j < n) {
            const char c = d[j];
            if (c == '\\') {
                // A line end is never taken along: the next line may start a block.
                j += (j + 1 < n && isLineEnd(d[j + 1])) ? 1 : 2;
                continue;
            }
            if (c == '"') {
                if (j + 1 < n && d[j + 1] == '"') {
                    j += 2;
                    continue;
                }
                m_pos = j + 1;
                return Token{Kind::String, QByteArrayView(d + open + 1, j - open - 1)};
            }
            if (inRegion)
                return unclosedString(open, m_regionLimit);
            if (isLineEnd(c) && blockKeywordStartsLine(j + 1)) {
                m_regionOpen = open;
                m_regionLimit = j;
                return unclosedString(open, j);
            }
            ++j;
        }
        m_regionOpen = open;
        m_regionLimit = n;
        return unclosedString(open, n);
    }

    // A string opened at `open` that does not close before `limit`: it ends
    // at the first quote of its first line that is followed by a space, a
    // slash or the end of the text, else at the end of that line.
    Token unclosedString(qsizetype open, qsizetype limit)
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        if (open > m_lastUnclosed) {
            m_lastUnclosed = open;
            if (m_unclosedCount < kUnclosedKept)
                m_unclosedAt.push_back(open);
            if (m_unclosedCount < std::numeric_limits<int>::max())
                ++m_unclosedCount;
        }
        qsizetype end = open + 1;
        while (end < limit && !isLineEnd(d[end])) {
            if (d[end] == '"'
                && (end + 1 == n || d[end + 1] == '/'
                    || A2LScannerBytes::kClass[uchar(d[end + 1])] == A2LScannerBytes::kSpace)) {
                m_pos = end + 1;
                return Token{Kind::String, QByteArrayView(d + open + 1, end - open - 1)};
            }
            ++end;
        }
        m_pos = end;
        return Token{Kind::String, QByteArrayView(d + open + 1, end - open - 1)};
    }

    const char* m_data;
    qsizetype m_size;
    qsizetype m_noCloseFrom;
    qsizetype m_pos = 0;
    // The last string found unclosed by reading it through: where it opens,
    // and the line end before the line that stops it (or the end of the text).
    qsizetype m_regionOpen = -1;
    qsizetype m_regionLimit = -1;
    // The last unclosed string counted.
    qsizetype m_lastUnclosed = -1;
    int m_unclosedCount = 0;
    std::vector<qsizetype> m_unclosedAt;
};
