/*
 * Turns version and serial texts into record fields, and builds device records from a listed
 * serial text.
 */
#include "devices/Structs.h"

#include "devices/ScanInts.h"

#include <cstdint>

void ResetVersion(TFirmwareVersion& version)
{
    version.Name.clear();
    version.Suffix.clear();
    version.Date = 0;
    version.Number = 0;
}

bool ParseVersion(TFirmwareVersion& version, std::string_view text)
{
    // Only the text before the first NUL counts, so fixed-size reply fields parse like strings.
    text = text.substr(0, text.find('\0'));
    if (text == "Unknown") {
        version.Name = "unk";
        version.Number = 1;
        return true;
    }
    const size_t dash = text.find('-');
    version.Name =
        dash == std::string_view::npos ? std::string() : std::string(text.substr(0, dash));
    const std::string_view rest = dash == std::string_view::npos ? text : text.substr(dash + 1);
    // No dash, or a dash at the start, gives false; on any false result Name may already be set
    // while Number and Suffix keep their earlier values.
    if (version.Name.empty()) return false;

    int numbers[2];
    // Example: "ABC-1.23 beta" gives rest "1.23 beta", numbers 1 and 23, Number 1*100+23 = 123.
    if (ScanInts(rest, "%d.%d", numbers, 2) != 2) return false;
    // The product is cut to 16 bits.
    version.Number = static_cast<uint16_t>(static_cast<uint32_t>(numbers[0]) * 100u +
                                           static_cast<uint32_t>(numbers[1]));

    // Skips the leading digits and dots ("1.23"), so the suffix starts at the first other
    // character; in the example Suffix becomes "beta".
    size_t start = 0;
    while (start < rest.size() &&
           ((rest[start] >= '0' && rest[start] <= '9') || rest[start] == '.'))
        ++start;
    if (start < rest.size()) {
        // Trim characters at or below the blank from both ends.
        size_t first = start, last = rest.size();
        while (first < last && static_cast<unsigned char>(rest[first]) <= ' ') ++first;
        while (last > first && static_cast<unsigned char>(rest[last - 1]) <= ' ') --last;
        version.Suffix = std::string(rest.substr(first, last - first));
    }
    return true;
}

int32_t SerialFromText(std::string_view text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // An empty text or a lone sign gives -1.
    if (i >= text.size()) return -1;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
        // The limit is 2^31, so "-2147483648" still reads; the range check below then rejects
        // "2147483648" without a minus.
        if (value > INT64_C(2147483648)) return -1;
    }
    value = negative ? -value : value;
    if (value > INT32_MAX || value < INT32_MIN) return -1;
    return static_cast<int32_t>(value);
}

TDevEntry::TDevEntry(std::string_view serialText, uint16_t deviceCode, int32_t driverKind)
    : TDevEntry(serialText, deviceCode, driverKind, DriverFor(driverKind))
{
}

// The record's channel goes through the given driver row; SerialNumber is -1 when the text does
// not read as a number.
TDevEntry::TDevEntry(std::string_view serialText, uint16_t deviceCode, int32_t driverKind,
                     const TDriver& driver)
    : SerialNumber(SerialFromText(serialText)),
      SerialText(serialText),
      DeviceCode(deviceCode),
      DriverKind(driverKind),
      Channel(driver)
{
}
