#pragma once

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <array>
#include <limits>
#include <string_view>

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
// backslash takes the next byte with it and "" stands for a quote; a string
// that never closes runs to the end. The scanner only reads the bytes it is given, which
// must outlive it and its tokens.
//
// Tokenizing is the same from any position the scanner has passed between two
// tokens, so a caller may look ahead and go back with position/setPosition.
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
    qsizetype noCloseFrom() const { return m_noCloseFrom; }
    void setPosition(qsizetype pos) { m_pos = pos; }

    Token next()
    {
        const char* d = m_data;
        const qsizetype n = m_size;
        qsizetype i = m_pos;
        for (;;) {
            while (i < n && A2LScannerBytes::kClass[uchar(d[i])] == A2LScannerBytes::kSpace)
                ++i;
            if (i >= n) {
                m_pos = n;
                return Token();
            }
            if (d[i] == '/' && i + 1 < n) {
                if (d[i + 1] == '/') {
                    i += 2;
                    while (i < n && d[i] != '\n' && d[i] != '\r')
                        ++i;
                    continue;
                }
                if (d[i + 1] == '*' && i < m_noCloseFrom) {
                    const std::string_view rest(d + i + 2, size_t(n - i - 2));
                    const size_t close = rest.find("*/");
                    if (close != std::string_view::npos) {
                        i += 2 + qsizetype(close) + 2;
                        continue;
                    }
                    // No comment closes after here: every later /* is text.
                    m_noCloseFrom = i;
                }
            }
            break;
        }
        if (d[i] == '"') {
            qsizetype j = i + 1;
            while (j < n) {
                const char c = d[j];
                if (c == '\\') {
                    j += 2;
                    continue;
                }
                if (c == '"') {
                    if (j + 1 < n && d[j + 1] == '"') {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            j = std::min(j, n);
            m_pos = std::min(j + 1, n);
            return Token{Kind::String, QByteArrayView(d + i + 1, j - i - 1)};
        }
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
    const char* m_data;
    qsizetype m_size;
    qsizetype m_noCloseFrom;
    qsizetype m_pos = 0;
};
