/*
 * Decides whether a conversion formula in one variable is a straight line and, if so, gives its
 * factor and offset. FormulaEvaluator parses the text by recursive descent and, for one value of
 * x, carries each subexpression's value together with its derivative, so sums, products and
 * quotients get their slopes by the usual rules. linearFormula evaluates at 0 for the intercept
 * and slope, then checks at 1 and 1000 that value and slope still lie on that line. A parse
 * failure, a division by zero or a non-finite result means the formula is not taken as linear.
 */
#include "importers/A2LParser.h"

#include <algorithm>
#include <cmath>

// The conversion formulas of FORM methods: a small evaluator of our own, enough
// to tell whether a formula is linear in its variable.
namespace A2LParser {

namespace {

// A value with its slope: the formula and its derivative at one point.
struct Sloped
{
    double value = 0.0;
    double slope = 0.0;
};

// Recursive descent over numbers, the variable, + - * /, unary signs and
// parentheses. Any other text, or a nesting deeper than kMaxDepth, fails.
class FormulaEvaluator
{
public:
    FormulaEvaluator(QStringView formula, double x)
        : m_text(formula), m_x(x)
    {
    }

    // Succeeds only when the whole text was consumed: "x 2" parses "x", stops before "2" and fails
    // here.
    bool evaluate(Sloped* out)
    {
        const Sloped v = sum();
        skipSpaces();
        if (!m_ok || m_pos != m_text.size())
            return false;
        *out = v;
        return true;
    }

private:
    static constexpr int kMaxDepth = 64;

    void skipSpaces()
    {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
    }

    bool take(char16_t c)
    {
        skipSpaces();
        if (m_pos < m_text.size() && m_text.at(m_pos).unicode() == c) {
            ++m_pos;
            return true;
        }
        return false;
    }

    // Left-associative: "x-1-2" is (x-1)-2, and the slopes subtract the same way.
    Sloped sum()
    {
        Sloped v = product();
        while (m_ok) {
            if (take(u'+')) {
                const Sloped r = product();
                v = {v.value + r.value, v.slope + r.slope};
            } else if (take(u'-')) {
                const Sloped r = product();
                v = {v.value - r.value, v.slope - r.slope};
            } else {
                break;
            }
        }
        return v;
    }

    Sloped product()
    {
        Sloped v = unary();
        while (m_ok) {
            if (take(u'*')) {
                const Sloped r = unary();
                // Product rule: for x*x at x=3 this gives value 9 and slope 3*1+3*1=6.
                v = {v.value * r.value, v.slope * r.value + v.value * r.slope};
            } else if (take(u'/')) {
                const Sloped r = unary();
                // An exact zero divisor fails the whole evaluation; m_ok being false ends every
                // enclosing loop.
                if (r.value == 0.0) {
                    m_ok = false;
                    break;
                }
                // Quotient rule: (u/v)' = (u'v - uv') / v².
                v = {v.value / r.value, (v.slope * r.value - v.value * r.slope) / (r.value * r.value)};
            } else {
                break;
            }
        }
        return v;
    }

    Sloped unary()
    {
        // Each nesting level, including parentheses (primary → sum → product → unary), passes
        // through here, so this bounds the recursion depth.
        if (++m_depth > kMaxDepth) {
            m_ok = false;
            return {};
        }
        Sloped v;
        if (take(u'-')) {
            const Sloped r = unary();
            v = {-r.value, -r.slope};
        } else if (take(u'+')) {
            v = unary();
        } else {
            v = primary();
        }
        --m_depth;
        return v;
    }

    Sloped primary()
    {
        skipSpaces();
        if (m_pos >= m_text.size()) {
            m_ok = false;
            return {};
        }
        if (take(u'(')) {
            const Sloped v = sum();
            if (!take(u')'))
                m_ok = false;
            return v;
        }
        const char16_t c = m_text.at(m_pos).unicode();
        // The variable is x, X, x1 or X1; it has slope 1.
        if (c == u'x' || c == u'X') {
            qsizetype end = m_pos + 1;
            if (end < m_text.size() && m_text.at(end).unicode() == u'1')
                ++end;
            // X, X1 and nothing longer (X2, XY, EXP ... are not the variable).
            if (end < m_text.size() && (m_text.at(end).isLetterOrNumber() || m_text.at(end).unicode() == u'_')) {
                m_ok = false;
                return {};
            }
            m_pos = end;
            return {m_x, 1.0};
        }
        // A number: digits, an optional fraction and an optional exponent.
        const qsizetype start = m_pos;
        qsizetype i = m_pos;
        int digits = 0;
        const auto isDigit = [&](qsizetype k) {
            return k < m_text.size() && m_text.at(k).unicode() >= u'0' && m_text.at(k).unicode() <= u'9';
        };
        // ".5" and "5." are accepted; a lone "." has no digits and fails.
        while (isDigit(i)) {
            ++i;
            ++digits;
        }
        if (i < m_text.size() && m_text.at(i).unicode() == u'.') {
            ++i;
            while (isDigit(i)) {
                ++i;
                ++digits;
            }
        }
        if (digits == 0) {
            m_ok = false;
            return {};
        }
        // The exponent is taken only when digits follow it; in "2e" the 'e' stays and the letter
        // check below rejects the number.
        if (i < m_text.size() && (m_text.at(i).unicode() == u'e' || m_text.at(i).unicode() == u'E')) {
            qsizetype k = i + 1;
            if (k < m_text.size() && (m_text.at(k).unicode() == u'+' || m_text.at(k).unicode() == u'-'))
                ++k;
            if (isDigit(k)) {
                while (isDigit(k))
                    ++k;
                i = k;
            }
        }
        // A number run into a letter or underscore, such as "2x", fails instead of meaning a
        // product.
        if (i < m_text.size() && (m_text.at(i).isLetter() || m_text.at(i).unicode() == u'_')) {
            m_ok = false;
            return {};
        }
        bool ok = false;
        const double value = m_text.sliced(start, i - start).toDouble(&ok);
        if (!ok || !std::isfinite(value)) {
            m_ok = false;
            return {};
        }
        m_pos = i;
        // Constants have slope 0.
        return {value, 0.0};
    }

    QStringView m_text;
    double m_x;
    qsizetype m_pos = 0;
    int m_depth = 0;
    bool m_ok = true;
};

// Relative tolerance of 1e-9 of the larger magnitude, but at least 1e-9 absolute near zero.
bool nearlyEqual(double a, double b)
{
    const double scale = std::max({1.0, std::fabs(a), std::fabs(b)});
    return std::fabs(a - b) <= 1e-9 * scale;
}

} // namespace

bool linearFormula(QStringView formula, double* factor, double* offset)
{
    // The value and slope at 0 give the line; two more points must lie on it
    // with the same slope.
    Sloped at0;
    if (!FormulaEvaluator(formula, 0.0).evaluate(&at0))
        return false;
    const double slope = at0.slope;
    const double intercept = at0.value;
    // A zero slope (a constant formula) gives no usable scaling and is refused.
    if (!std::isfinite(slope) || !std::isfinite(intercept) || slope == 0.0)
        return false;
    // Example "2*x+3": at 0 it gives intercept 3 and slope 2; at 1000 the value 2003 equals
    // 3+2*1000 with slope 2, so factor 2 and offset 3. "x*x/1000+x" passes at 0 but gives 1.001 at
    // 1 and is refused.
    for (const double x : {1.0, 1000.0}) {
        Sloped v;
        if (!FormulaEvaluator(formula, x).evaluate(&v) || !std::isfinite(v.value) || !std::isfinite(v.slope))
            return false;
        if (!nearlyEqual(v.value, intercept + slope * x) || !nearlyEqual(v.slope, slope))
            return false;
    }
    *factor = slope;
    *offset = intercept + 0.0;
    return true;
}

} // namespace A2LParser
