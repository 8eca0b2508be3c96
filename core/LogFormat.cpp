/*
 * Expands printf-style catalogue texts over a list of LogArg values, and maps log kinds to
 * colours. FormatLogText scans the format once, reads each conversion's flags, width and precision
 * into a Field, then sends numbers to FormatNumber and texts straight to Pad; FormatNumber builds
 * a sign and digits and also ends in Pad. One cursor walks the arguments, and only d, i, u, x, X
 * and s move it. FormatLogTextInto and LogLinePrefix both build on FormatLogText.
 */
#include "core/LogFormat.h"

#include "core/Language.h"

#include <algorithm>

namespace {
// The parsed parts of one conversion; the defaults mean no flags, no width and no precision.
struct Field {
    bool left = false;   // '-'
    bool plus = false;   // '+'
    bool blank = false;  // ' '
    bool zero = false;   // '0'
    int width = 0;
    int precision = -1;  // -1: none given
};

// Pads body (sign already in front) to the width as printf does.
QString Pad(const QString& sign, const QString& digits, const Field& field, bool numeric)
{
    QString body = sign + digits;
    // Example: width 6 and body "-42" leave 3 missing, giving "-42   " with '-', "-00042" with
    // '0', and "   -42" otherwise.
    const qsizetype missing = field.width - body.size();
    if (missing <= 0) return body;
    if (field.left) return body + QString(missing, QLatin1Char(' '));
    // '0' pads between the sign and the digits; it is ignored with a precision or for texts.
    if (numeric && field.zero && field.precision < 0)
        return sign + QString(missing, QLatin1Char('0')) + digits;
    return QString(missing, QLatin1Char(' ')) + body;
}

QString FormatNumber(QChar conversion, uint32_t bits, const Field& field)
{
    QString sign;
    QString digits;
    switch (conversion.unicode()) {
        case 'd':
        case 'i': {
            // Widened to 64 bits so that negating the smallest value, -2147483648, cannot
            // overflow.
            const int64_t value = static_cast<int32_t>(bits);
            if (value < 0)
                sign = QStringLiteral("-");
            else if (field.plus)
                sign = QStringLiteral("+");
            else if (field.blank)
                sign = QStringLiteral(" ");
            // Only the magnitude goes into digits; the sign stays apart so that zero padding can
            // go between them.
            digits = QString::number(value < 0 ? -value : value);
            break;
        }
        case 'u':
            digits = QString::number(bits);
            break;
        case 'x':
            digits = QString::number(bits, 16);
            break;
        default:
            digits = QString::number(bits, 16).toUpper();
            break;  // 'X'
    }
    if (field.precision >= 0) {
        // As in printf, precision 0 prints no digits for a zero value, so "%.0d" of 0 gives only
        // padding; "%.3d" of 7 gives "007".
        if (field.precision == 0 && bits == 0) digits.clear();
        if (digits.size() < field.precision)
            digits.prepend(QString(field.precision - digits.size(), QLatin1Char('0')));
    }
    return Pad(sign, digits, field, true);
}
}  // namespace

uint32_t LogKindRgb(int kind)
{
    switch (kind) {
        case Error:
            return 0xFF0000;
        case Success:
            return 0x008000;
        default:
            return 0x000000;
    }
}

QString FormatLogText(const QString& format, std::initializer_list<LogArg> args)
{
    QString out;
    out.reserve(format.size() + 16);
    // Each consuming conversion takes the next argument in order; arguments left over are ignored.
    const LogArg* next = args.begin();
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format[i];
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        // start keeps the position of the '%', so an unknown or unfinished conversion can be
        // copied back as written.
        const qsizetype start = i++;
        Field field;
        // Flags may come in any order and may repeat.
        for (; i < n; ++i) {
            const char16_t f = format[i].unicode();
            if (f == '-')
                field.left = true;
            else if (f == '+')
                field.plus = true;
            else if (f == ' ')
                field.blank = true;
            else if (f == '0')
                field.zero = true;
            else
                break;
        }
        // Widths and precisions are capped: no catalogue text comes near, and a corrupt format
        // must not ask for gigabytes.
        for (; i < n && format[i].isDigit(); ++i)
            field.width = std::min(field.width * 10 + format[i].digitValue(), 9999);
        // A '.' with no digits after it still sets precision 0, as printf reads it.
        if (i < n && format[i] == QLatin1Char('.')) {
            field.precision = 0;
            for (++i; i < n && format[i].isDigit(); ++i)
                field.precision = std::min(field.precision * 10 + format[i].digitValue(), 9999);
        }
        if (i >= n) {  // a lone '%' at the end stays as written
            out += format.mid(start);
            break;
        }
        const QChar conversion = format[i];
        switch (conversion.unicode()) {
            case '%':
                out += QLatin1Char('%');
                break;
            case 'd':
            case 'i':
            case 'u':
            case 'x':
            case 'X':
            case 's': {
                // When the arguments run out, arg is null and the conversion prints 0 or an empty
                // text.
                const LogArg* arg = next != args.end() ? next++ : nullptr;
                // A number given for %s prints as signed decimal, so bits 0xFFFFFFFF print "-1".
                if (conversion == QLatin1Char('s') || (arg && arg->IsText())) {
                    QString text;
                    if (arg)
                        text = arg->IsText() ? arg->Text()
                                             : QString::number(static_cast<int32_t>(arg->Bits()));
                    // For a text, the precision caps its length: "%.3s" of "abcdef" gives "abc".
                    if (field.precision >= 0 && text.size() > field.precision)
                        text.truncate(field.precision);
                    // numeric is false here, so the '0' flag pads texts with spaces.
                    out += Pad(QString(), text, field, false);
                } else {
                    out += FormatNumber(conversion, arg ? arg->Bits() : 0, field);
                }
                break;
            }
            default:
                // Example: "%5q" is copied as "%5q" and uses no argument.
                out += format.mid(start, i - start + 1);
                break;
        }
    }
    return out;
}

// A capacity below 1 is raised to 1, which leaves room for no characters. Example: capacity 4 cuts
// "abcdef" to "abc". If the cut ends on a high surrogate, that is dropped too, so the text can be
// one shorter than capacity - 1.
QString FormatLogTextInto(qsizetype capacity, const QString& format,
                          std::initializer_list<LogArg> args)
{
    QString text = FormatLogText(format, args);
    if (capacity < 1) capacity = 1;
    if (text.size() > capacity - 1) {
        text.truncate(capacity - 1);
        if (!text.isEmpty() && text.back().isHighSurrogate()) text.chop(1);  // no half character
    }
    return text;
}

QString LogLinePrefix(int32_t device)
{
    // Device 0 gets a prefix without a number, and no argument is formatted.
    if (device == 0) return Msg(kMsgNoDevicePrefix);
    return FormatLogText(Msg(kMsgDevicePrefix), {device});
}
