/*
 * Parses JSON text, or JSON5 when the options ask for it, into nested QVariants by recursive
 * descent over the raw bytes. document() reads one value and lets only skippable text follow;
 * value() chooses by the first byte and recurses through object() and array(), while string(),
 * number() and literal() read the leaves. They all advance one shared cursor, m_at. A failure is
 * recorded by fail() and travels up as an empty optional or false, until document() turns it into
 * a message with line and column.
 */
#include "ai/runtime/Json5Reader.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

#include <QVariantList>
#include <QVariantMap>

namespace {

// Keeps bare pointers into the text and a reference to the options, so both must outlive it, and
// one parser serves one document. A reading method leaves the cursor just after what it took.
class Parser
{
public:
    Parser(QByteArrayView text, const Json5Reader::Options& options)
        : m_begin(text.data()), m_at(text.data()), m_end(text.data() + text.size()), m_options(options)
    {
    }

    std::optional<QVariant> document(QString* error)
    {
        std::optional<QVariant> result;
        if (skipSpace()) {
            result = value(0);
            if (result && skipSpace() && m_at != m_end)
                fail(QStringLiteral("unexpected text after the value"));
        }
        // The recorded error decides the outcome, not `result`, which still holds a value when
        // unexpected text follows it.
        if (!m_error.isEmpty()) {
            if (error)
                *error = where() + m_error;
            return std::nullopt;
        }
        return result;
    }

private:

    // Counted from the start only once a parse has failed, so the reading itself tracks no lines.
    // Both numbers start at 1 and columns count bytes: an error after a line feed and two spaces
    // is at column 3.
    QString where() const
    {
        int line = 1;
        const char* lineStart = m_begin;
        for (const char* p = m_begin; p < m_errorAt && p < m_end; ++p) {
            if (*p == '\n') {
                ++line;
                lineStart = p + 1;
            }
        }
        return QStringLiteral("line %1, column %2: ").arg(line).arg(m_errorAt - lineStart + 1);
    }

    // Only the first error is kept; later calls leave it alone. The result is always false so that
    // callers can return it directly. The position is taken from the cursor, so a caller that
    // wants to point elsewhere moves m_at first.
    bool fail(const QString& message)
    {
        if (m_error.isEmpty()) {
            m_errorAt = m_at;
            m_error = message;
        }
        return false;
    }

    bool atEnd() const { return m_at >= m_end; }
    // Past the end this gives 0, which matches no syntax, so callers can look ahead without a
    // bounds check. A NUL byte in the text also reads as 0, hence atEnd() where the two must
    // differ.
    unsigned char peek(ptrdiff_t ahead = 0) const
    {
        return m_at + ahead < m_end ? static_cast<unsigned char>(m_at[ahead]) : 0;
    }

    // Length of a JSON5 white-space character other than ASCII (NBSP, LS, PS, BOM), or 0.
    int wideSpace() const
    {
        if (peek() == 0xc2 && peek(1) == 0xa0)
            return 2;
        if (peek() == 0xe2 && peek(1) == 0x80 && (peek(2) == 0xa8 || peek(2) == 0xa9))
            return 3;
        if (peek() == 0xef && peek(1) == 0xbb && peek(2) == 0xbf)
            return 3;
        return 0;
    }

    // Reaching the end of the text is a success here; only an unterminated comment gives false.
    // Strict JSON knows just four space characters, so for it any other byte ends the skipping
    // before comments are considered.
    bool skipSpace()
    {
        while (!atEnd()) {
            const unsigned char c = peek();
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++m_at;
            } else if (!m_options.json5) {
                return true;
            } else if (c == '\v' || c == '\f') {
                ++m_at;
            } else if (int wide = wideSpace()) {
                m_at += wide;
            } else if (c == '/' && peek(1) == '/') {
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++m_at;
            } else if (c == '/' && peek(1) == '*') {
                const char* start = m_at;
                m_at += 2;
                while (!atEnd() && !(peek() == '*' && peek(1) == '/'))
                    ++m_at;
                if (atEnd()) {
                    m_at = start;
                    return fail(QStringLiteral("unterminated comment"));
                }
                m_at += 2;
            } else {
                return true;
            }
        }
        return true;
    }

    // The cursor moves only on a full match, so a caller can try one word after another from the
    // same place.
    bool literal(const char* word)
    {
        const char* p = m_at;
        for (; *word; ++word, ++p) {
            if (p >= m_end || *p != *word)
                return false;
        }
        // "nullx" is not null.
        if (p < m_end && (std::isalnum(static_cast<unsigned char>(*p)) || *p == '_' || *p == '$'))
            return false;
        m_at = p;
        return true;
    }

    // `depth` counts the brackets already open. With maxDepth 1, "[]" is read and "[[]]" refused,
    // which bounds the recursion and with it the stack.
    std::optional<QVariant> value(int depth)
    {
        if (atEnd()) {
            fail(QStringLiteral("unexpected end of text"));
            return std::nullopt;
        }
        const unsigned char c = peek();
        if (c == '{' || c == '[') {
            if (depth >= m_options.maxDepth) {
                fail(QStringLiteral("nested deeper than %1 levels").arg(m_options.maxDepth));
                return std::nullopt;
            }
            return c == '{' ? object(depth + 1) : array(depth + 1);
        }
        if (c == '"' || (c == '\'' && m_options.json5)) {
            std::optional<QString> text = string();
            if (!text)
                return std::nullopt;
            return QVariant(*text);
        }
        if (literal("true"))
            return QVariant(true);
        if (literal("false"))
            return QVariant(false);
        // JSON's null is a value of its own, distinct from the empty optional, which means
        // failure.
        if (literal("null"))
            return QVariant::fromValue(nullptr);
        // Whatever fits nothing above ends here, so a misspelt word such as "nul" is reported by
        // number() as "a value expected".
        return number();
    }

    // Called on the opening brace, with this object's level already counted in `depth`. The
    // closing brace is consumed only at the head of the loop, which serves the empty object, the
    // last member and JSON5's trailing comma alike; afterItem() merely looks for it.
    std::optional<QVariant> object(int depth)
    {
        ++m_at; // {
        QVariantMap map;
        for (;;) {
            if (!skipSpace())
                return std::nullopt;
            if (peek() == '}') {
                ++m_at;
                return QVariant(map);
            }
            const char* keyAt = m_at;
            std::optional<QString> key = memberName();
            if (!key)
                return std::nullopt;
            if (m_options.rejectDuplicateKeys && map.contains(*key)) {
                // Back to the key, so that the error points at its second appearance.
                m_at = keyAt;
                fail(QStringLiteral("the key \"%1\" appears twice").arg(*key));
                return std::nullopt;
            }
            if (!skipSpace())
                return std::nullopt;
            if (peek() != ':') {
                fail(QStringLiteral("\":\" expected"));
                return std::nullopt;
            }
            ++m_at;
            if (!skipSpace())
                return std::nullopt;
            std::optional<QVariant> member = value(depth);
            if (!member)
                return std::nullopt;
            // Where duplicate keys are accepted, the later value replaces the earlier one.
            map.insert(*key, *member);
            if (!afterItem('}'))
                return std::nullopt;
        }
    }

    std::optional<QVariant> array(int depth)
    {
        ++m_at; // [
        QVariantList list;
        for (;;) {
            if (!skipSpace())
                return std::nullopt;
            if (peek() == ']') {
                ++m_at;
                return QVariant(list);
            }
            std::optional<QVariant> element = value(depth);
            if (!element)
                return std::nullopt;
            list.append(*element);
            if (!afterItem(']'))
                return std::nullopt;
        }
    }

    // After a member or an element: a comma, or the closing bracket `close`.
    // Strict JSON allows no comma right before the closing bracket.
    bool afterItem(char close)
    {
        // The closing bracket is left unread for the caller's loop. Strict JSON needs the second
        // look after the comma, since that loop would otherwise accept "[1,]" just like "[1]".
        const bool object = close == '}';
        if (!skipSpace())
            return false;
        if (peek() == close)
            return true;
        if (peek() != ',') {
            if (atEnd())
                return fail(object ? QStringLiteral("unterminated object") : QStringLiteral("unterminated array"));
            return fail(QStringLiteral("\",\" or \"%1\" expected").arg(QLatin1Char(close)));
        }
        ++m_at;
        if (m_options.json5)
            return true;
        if (!skipSpace())
            return false;
        if (peek() == close)
            return fail(object ? QStringLiteral("a member expected after \",\"")
                               : QStringLiteral("a value expected after \",\""));
        return true;
    }

    // Bytes from 0x80 up pass without being decoded; memberName() checks the UTF-8 of the whole
    // name afterwards. number() uses the same test to refuse "12abc".
    static bool isIdentifierByte(unsigned char c, bool first)
    {
        return std::isalpha(c) || c == '_' || c == '$' || c >= 0x80 || (!first && std::isdigit(c));
    }

    std::optional<QString> memberName()
    {
        const unsigned char c = peek();
        if (c == '"' || (c == '\'' && m_options.json5))
            return string();
        if (m_options.json5 && isIdentifierByte(c, true)) {
            const char* start = m_at;
            while (!atEnd() && isIdentifierByte(peek(), m_at == start))
                ++m_at;
            QByteArrayView name(start, m_at - start);
            if (!name.isValidUtf8()) {
                m_at = start;
                fail(QStringLiteral("invalid UTF-8"));
                return std::nullopt;
            }
            return QString::fromUtf8(name);
        }
        fail(atEnd() ? QStringLiteral("unterminated object") : QStringLiteral("a member name expected"));
        return std::nullopt;
    }

    static int hexDigit(unsigned char c)
    {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    }

    // Takes exactly `digits` digits: "41" gives 4 × 16 + 1 = 65, the letter A. On failure the
    // cursor rests on the byte that is no digit, and the error points there.
    bool hex(int digits, char32_t* out)
    {
        char32_t code = 0;
        for (int i = 0; i < digits; ++i) {
            const int digit = hexDigit(peek());
            if (digit < 0)
                return fail(QStringLiteral("a hexadecimal digit expected"));
            code = code * 16 + char32_t(digit);
            ++m_at;
        }
        *out = code;
        return true;
    }

    // Length of the valid UTF-8 sequence at the cursor, or 0.
    int utf8Length() const
    {
        const unsigned char c = peek();
        // Only the bytes 0xc2 to 0xf4 can lead a longer sequence. The lead gives the length and
        // isValidUtf8() judges the bytes after it; the end is tested first, so the view does not
        // reach past the text.
        int length = c < 0xc2 ? 0 : c < 0xe0 ? 2 : c < 0xf0 ? 3 : c < 0xf5 ? 4 : 0;
        if (length == 0 || m_at + length > m_end)
            return 0;
        return QByteArrayView(m_at, length).isValidUtf8() ? length : 0;
    }

    // Plain bytes are not appended one by one: `run` marks the start of a stretch that is copied
    // whole. In "ab\ncd", flush() copies "ab", escape() adds the line feed, and "cd" follows at
    // the closing quote. The other kind of quote is ordinary text.
    std::optional<QString> string()
    {
        const unsigned char quote = peek();
        ++m_at;
        QString text;
        const char* run = m_at; // bytes copied as they are, up to the next escape
        const auto flush = [&] {
            text += QString::fromUtf8(run, m_at - run);
        };
        for (;;) {
            if (atEnd()) {
                fail(QStringLiteral("unterminated string"));
                return std::nullopt;
            }
            const unsigned char c = peek();
            if (c == quote) {
                flush();
                ++m_at;
                return text;
            }
            if (c < 0x20) {
                fail(QStringLiteral("a control character inside a string"));
                return std::nullopt;
            }
            // Sequences are checked and stepped over whole, so the runs given to fromUtf8() hold
            // valid UTF-8 only.
            if (c >= 0x80) {
                const int length = utf8Length();
                if (length == 0) {
                    fail(QStringLiteral("invalid UTF-8"));
                    return std::nullopt;
                }
                m_at += length;
                continue;
            }
            if (c != '\\') {
                ++m_at;
                continue;
            }
            flush();
            ++m_at;
            if (!escape(&text))
                return std::nullopt;
            run = m_at;
        }
    }

    // Called with the cursor just after the backslash. The escapes of strict JSON are tried first,
    // then those JSON5 adds. A refused escape steps back, so the error points at the character
    // after the backslash.
    bool escape(QString* text)
    {
        if (atEnd())
            return fail(QStringLiteral("unterminated string"));
        const unsigned char c = peek();
        ++m_at;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            text->append(QChar(c));
            return true;
        case 'b':
            text->append(QChar('\b'));
            return true;
        case 'f':
            text->append(QChar('\f'));
            return true;
        case 'n':
            text->append(QChar('\n'));
            return true;
        case 'r':
            text->append(QChar('\r'));
            return true;
        case 't':
            text->append(QChar('\t'));
            return true;
        case 'u':
            return unicodeEscape(text);
        default:
            break;
        }
        if (!m_options.json5) {
            --m_at;
            return fail(QStringLiteral("an unknown escape"));
        }
        switch (c) {
        case '\'':
            text->append(QChar('\''));
            return true;
        case 'v':
            text->append(QChar('\v'));
            return true;
        case '0':
            // A zero followed by another digit would read as an octal escape, which JSON5 does not
            // have.
            if (std::isdigit(peek())) {
                --m_at;
                return fail(QStringLiteral("an unknown escape"));
            }
            text->append(QChar(0));
            return true;
        case 'x': {
            char32_t code = 0;
            if (!hex(2, &code))
                return false;
            text->append(QChar(code));
            return true;
        }
        case '\n':
            return true; // a line continuation
        case '\r':
            // CR LF is one line end, so both bytes belong to the continuation.
            if (peek() == '\n')
                ++m_at;
            return true;
        default:
            break;
        }
        // The digits 1 to 9 are refused, while other characters without a meaning of their own
        // stand for themselves: "\q" gives "q".
        if (std::isdigit(c)) {
            --m_at;
            return fail(QStringLiteral("an unknown escape"));
        }
        --m_at;
        if (c >= 0x80) {
            const int length = utf8Length();
            if (length == 0)
                return fail(QStringLiteral("invalid UTF-8"));
            // "\" before LS or PS continues the line; any other character stands for itself.
            const QString character = QString::fromUtf8(m_at, length);
            m_at += length;
            if (character != QChar(0x2028) && character != QChar(0x2029))
                text->append(character);
            return true;
        }
        if (c < 0x20)
            return fail(QStringLiteral("a control character inside a string"));
        ++m_at;
        text->append(QChar(c));
        return true;
    }

    bool unicodeEscape(QString* text)
    {
        char32_t code = 0;
        if (!hex(4, &code))
            return false;
        if (code >= 0xdc00 && code <= 0xdfff)
            return fail(QStringLiteral("a lone low surrogate"));
        if (code >= 0xd800 && code <= 0xdbff) {
            char32_t low = 0;
            if (peek() != '\\' || peek(1) != 'u')
                return fail(QStringLiteral("a lone high surrogate"));
            m_at += 2;
            if (!hex(4, &low))
                return false;
            if (low < 0xdc00 || low > 0xdfff)
                return fail(QStringLiteral("a lone high surrogate"));
            text->append(QChar(char16_t(code)));
            text->append(QChar(char16_t(low)));
            return true;
        }
        text->append(QChar(char16_t(code)));
        return true;
    }

    // The sign is kept apart and the syntax scanned by hand, since from_chars alone would accept
    // forms such as "01" that JSON forbids. Text without a fraction or an exponent becomes a
    // qlonglong, other numbers a double: "12" is an integer, "12.0" and "1e2" are not.
    std::optional<QVariant> number()
    {
        const char* start = m_at;
        double sign = 1;
        if (peek() == '-' || (peek() == '+' && m_options.json5)) {
            sign = peek() == '-' ? -1 : 1;
            ++m_at;
        }
        if (m_options.json5) {
            if (literal("Infinity"))
                return QVariant(sign * std::numeric_limits<double>::infinity());
            if (literal("NaN"))
                return QVariant(std::numeric_limits<double>::quiet_NaN());
            if (peek() == '0' && (peek(1) == 'x' || peek(1) == 'X'))
                return hexNumber(start, sign);
        }
        const char* digits = m_at;
        bool integral = true;
        bool valid = true;
        if (peek() == '0') {
            ++m_at;
            if (std::isdigit(peek()))
                valid = false; // no leading zeros
        } else if (std::isdigit(peek())) {
            while (std::isdigit(peek()))
                ++m_at;
        } else if (!(m_options.json5 && peek() == '.' && std::isdigit(peek(1)))) {
            valid = false;
        }
        if (valid && peek() == '.') {
            integral = false;
            ++m_at;
            // m_at − 1 is the dot, so the comparison asks whether a digit came before it: JSON5
            // takes "5." but strict JSON does not.
            if (!std::isdigit(peek()) && !(m_options.json5 && m_at - 1 > digits))
                valid = false;
            while (std::isdigit(peek()))
                ++m_at;
        }
        if (valid && (peek() == 'e' || peek() == 'E')) {
            integral = false;
            ++m_at;
            if (peek() == '+' || peek() == '-')
                ++m_at;
            if (!std::isdigit(peek()))
                valid = false;
            while (std::isdigit(peek()))
                ++m_at;
        }
        if (!valid || isIdentifierByte(peek(), false)) {
            m_at = start;
            fail(atEnd() ? QStringLiteral("unexpected end of text") : QStringLiteral("a value expected"));
            return std::nullopt;
        }
        if (integral) {
            long long integer = 0;
            const auto [end, status] = std::from_chars(digits, m_at, integer);
            // An integer too large for 64 bits, such as 9223372036854775808, falls through and is
            // read as a double.
            if (status == std::errc() && end == m_at)
                return QVariant(qlonglong(sign < 0 ? -integer : integer));
        }
        // from_chars takes neither a leading "." nor a trailing one: give it the
        // digits in the plain form.
        QByteArray plain(digits, m_at - digits);
        if (plain.startsWith('.'))
            plain.prepend('0');
        // This turns "5.e3" into "5.0e3"; the steps around it turn ".5" into "0.5" and "5." into
        // "5.0".
        plain.replace(".e", ".0e").replace(".E", ".0E");
        if (plain.endsWith('.'))
            plain.append('0');
        double number = 0;
        const auto [end, status] = std::from_chars(plain.constData(), plain.constData() + plain.size(), number);
        if (status == std::errc::result_out_of_range) {
            // Too large is an infinity, too small a zero, as other readers give them.
            number = std::fabs(std::strtod(plain.constData(), nullptr));
        } else if (status != std::errc() || end != plain.constData() + plain.size()) {
            m_at = start;
            fail(QStringLiteral("a value expected"));
            return std::nullopt;
        }
        return QVariant(sign * number);
    }

    // Called with the cursor on "0x", while `start` lies before the sign, where errors point.
    // "0x1F" gives 31, and "0x" without digits is refused.
    std::optional<QVariant> hexNumber(const char* start, double sign)
    {
        m_at += 2;
        const char* digits = m_at;
        while (hexDigit(peek()) >= 0)
            ++m_at;
        unsigned long long value = 0;
        const auto [end, status] = std::from_chars(digits, m_at, value, 16);
        if (m_at == digits || isIdentifierByte(peek(), false) || status == std::errc::invalid_argument) {
            m_at = start;
            fail(QStringLiteral("a value expected"));
            return std::nullopt;
        }
        if (status == std::errc() && value <= uint64_t(std::numeric_limits<qlonglong>::max()))
            return QVariant(qlonglong(sign < 0 ? -qlonglong(value) : qlonglong(value)));
        // A value beyond qlonglong is built up digit by digit as a double: 0x8000000000000000
        // gives 9223372036854775808.
        double number = 0;
        for (const char* p = digits; p < m_at; ++p)
            number = number * 16 + hexDigit(static_cast<unsigned char>(*p));
        return QVariant(sign * number);
    }

    const char* m_begin;
    const char* m_at;
    const char* m_end;
    const char* m_errorAt = nullptr;
    const Json5Reader::Options& m_options;
    QString m_error;
};

} // namespace

// The size is tested before any byte is read, and text of exactly maxBytes is still accepted.
// `error` may be null and is left untouched on success.
std::optional<QVariant> Json5Reader::parse(QByteArrayView text, const Options& options, QString* error)
{
    if (text.size() > options.maxBytes) {
        if (error)
            *error = QStringLiteral("%1 bytes of JSON, more than the %2 accepted").arg(text.size()).arg(options.maxBytes);
        return std::nullopt;
    }
    return Parser(text, options).document(error);
}
