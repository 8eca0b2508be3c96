/*
 * Table-driven gtest checks of firmware version handling: how ParseVersion splits a text into a
 * name, a number equal to major * 100 + minor and a suffix, and which fields it leaves untouched
 * when it fails. FormatVersion and FormatVersionDate are checked on the parsed results and on
 * default values, in both languages. The tests also cover TryEncodeDateTime's range checks, the
 * signed serial number and initial state of a new TDevEntry, and the round trip of DecodeText8 and
 * EncodeText8. A test that changes the global CurrentLanguage puts the saved value back at its
 * end.
 */
#include "core/Language.h"
#include "devices/DateValue.h"
#include "devices/Drivers.h"
#include "devices/Structs.h"
#include "devices/Text8.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {
// One row of the parse table: the input text, the expected return value, and the Name, Number and
// Suffix expected afterwards.
struct ParseCase {
    const char* text;
    bool result;
    const char* name;
    uint16_t number;
    const char* suffix;
    const char* formatted;  // nullptr: not checked
};

// Every parse starts from a version holding Number 999 and Suffix "old", so that the cases show
// which fields a parse leaves as they were.
class VersionParsing : public testing::TestWithParam<ParseCase> {};

// All fields are compared even when the parse fails, so the table pins down partial updates. On
// failure, Number and Suffix keep 999 and "old", while Name holds the text before the first '-'
// ("GXST-" and "A-B-1.2" give "GXST" and "A"). With no '-', or with nothing before it, Name is
// left empty.
TEST_P(VersionParsing, FillsTheFieldsTheRulesName)
{
    const ParseCase& c = GetParam();
    TFirmwareVersion v;
    v.Number = 999;
    v.Suffix = "old";
    EXPECT_EQ(ParseVersion(v, c.text), c.result);
    EXPECT_EQ(v.Name, c.name);
    EXPECT_EQ(v.Number, c.number);
    EXPECT_EQ(v.Suffix, c.suffix);
    if (c.formatted) {
        EXPECT_EQ(FormatVersion(v), QString::fromUtf8(c.formatted));
    }
}

// Number is major * 100 + minor with the minor taken as written: "2.5" gives 200 + 5 = 205 and
// "2.123" gives 200 + 123 = 323. A suffix is trimmed of surrounding whitespace ("\t x \r" gives
// "x") and replaces the old one only when present. Only the exact, case-sensitive text "Unknown"
// gives "unk", 1 and the formatted text "Empty".
INSTANTIATE_TEST_SUITE_P(
    Texts, VersionParsing,
    testing::Values(ParseCase{"GXST-1.44", true, "GXST", 144, "old", "GXST-1.44old"},
                    ParseCase{"GXLV-2.05b", true, "GXLV", 205, "b", "GXLV-2.05b"},
                    ParseCase{"GXLV-3.10 beta", true, "GXLV", 310, "beta", "GXLV-3.10beta"},
                    ParseCase{"GXLV-2.5", true, "GXLV", 205, "old", nullptr},
                    ParseCase{"GXLV-2.123", true, "GXLV", 323, "old", nullptr},
                    ParseCase{"GXLV-1.02\t x \r", true, "GXLV", 102, "x", nullptr},
                    ParseCase{"Unknown", true, "unk", 1, "old", "Empty"},
                    ParseCase{"unknown", false, "", 999, "old", nullptr},
                    ParseCase{"-1.44", false, "", 999, "old", nullptr},
                    ParseCase{"1.44", false, "", 999, "old", nullptr},
                    ParseCase{"", false, "", 999, "old", nullptr},
                    ParseCase{"GXST-", false, "GXST", 999, "old", nullptr},
                    ParseCase{"GXST-1", false, "GXST", 999, "old", nullptr},
                    ParseCase{"GXST-1 .44", false, "GXST", 999, "old", nullptr},
                    ParseCase{"GXST- 1. 44", true, "GXST", 144, "1. 44", nullptr},
                    ParseCase{"A-B-1.2", false, "A", 999, "old", nullptr},
                    // Kept to 16 bits: 700 * 100 + 0 = 70000 -> 4464.
                    ParseCase{"GX-700.0", true, "GX", 4464, "old", nullptr}));

TEST(VersionFormatting, ResetAndMinorDigits)
{
    TFirmwareVersion v;
    EXPECT_EQ(FormatVersion(v), QStringLiteral("?????"));
    ASSERT_TRUE(ParseVersion(v, "GXLV-2.05"));
    v.Suffix.clear();
    EXPECT_EQ(FormatVersion(v), QStringLiteral("GXLV-2.05"));
    ResetVersion(v);
    EXPECT_TRUE(v.Name.empty() && v.Suffix.empty() && v.Number == 0 && v.Date == 0);
}

TEST(VersionFormatting, EightBitNamesAreWindows1251)
{
    TFirmwareVersion v;
    ASSERT_TRUE(ParseVersion(v, "\xCF\xD0-1.00"));  // "ПР" in Windows-1251
    EXPECT_EQ(FormatVersion(v), QString::fromUtf16(u"ПР-1.00"));
}

TEST(VersionFormatting, ParseStopsAtTheFirstZeroByte)
{
    TFirmwareVersion v;
    // The explicit length 12 passes the zero byte and "junk" to the parser. It stops at the zero
    // and sees exactly "Unknown", giving the special name.
    EXPECT_TRUE(ParseVersion(v, std::string_view("Unknown\0junk", 12)));
    EXPECT_EQ(v.Name, "unk");
}

// Any Date below one day (0 or 0.5) shows as unknown, in the text of the current language.
// Otherwise the pattern is dd-mm-yyyy hh:mm:ss, with 1.0 shown as 31-12-1899 00:00:00 and
// 27-07-2015 encoding to a whole part of 42212.
TEST(VersionDate, UnknownBelowOneDayOtherwiseThePattern)
{
    const int saved = CurrentLanguage;
    CurrentLanguage = 1;
    TFirmwareVersion v;
    EXPECT_EQ(FormatVersionDate(v), QStringLiteral("unknown"));
    v.Date = 0.5;
    EXPECT_EQ(FormatVersionDate(v), QStringLiteral("unknown"));
    CurrentLanguage = 0;
    EXPECT_EQ(FormatVersionDate(v), QString::fromUtf16(u"неизвестна"));
    ASSERT_TRUE(TryEncodeDateTime(2015, 7, 27, 11, 24, 18, 0, v.Date));
    EXPECT_DOUBLE_EQ(std::trunc(v.Date), 42212.0);
    EXPECT_EQ(FormatVersionDate(v), QStringLiteral("27-07-2015 11:24:18"));
    v.Date = 1.0;
    EXPECT_EQ(FormatVersionDate(v), QStringLiteral("31-12-1899 00:00:00"));
    CurrentLanguage = saved;
}

// Each rejected call puts exactly one field out of range: 31 February, year 0 or 10000, month 13,
// hour 24, minute 60 or second 60. 29 February 2016 is accepted, and it formats back unchanged.
TEST(VersionDate, EncodingRefusesInvalidDates)
{
    double d = 0;
    EXPECT_FALSE(TryEncodeDateTime(2015, 2, 31, 0, 0, 0, 0, d));
    EXPECT_FALSE(TryEncodeDateTime(0, 1, 1, 0, 0, 0, 0, d));
    EXPECT_FALSE(TryEncodeDateTime(10000, 1, 1, 0, 0, 0, 0, d));
    EXPECT_FALSE(TryEncodeDateTime(2015, 13, 1, 0, 0, 0, 0, d));
    EXPECT_FALSE(TryEncodeDateTime(2015, 1, 1, 24, 0, 0, 0, d));
    EXPECT_FALSE(TryEncodeDateTime(2015, 1, 1, 0, 60, 0, 0, d));
    EXPECT_FALSE(TryEncodeDateTime(2015, 1, 1, 0, 0, 60, 0, d));
    EXPECT_TRUE(TryEncodeDateTime(2016, 2, 29, 23, 59, 59, 0, d));
    EXPECT_EQ(FormatDateValue(d), QStringLiteral("29-02-2016 23:59:59"));
}

struct SerialCase {
    const char* text;
    int32_t serial;
};
class Serials : public testing::TestWithParam<SerialCase> {};

// The serial is parsed as signed 32-bit decimal. Leading zeros are accepted ("007" gives 7), and
// so is INT32_MIN. Empty text, a lone "-", any non-digit, or a value past the int32 range
// ("2147483648" or the 20-digit text) gives -1.
TEST_P(Serials, ReadAsSignedDecimalOrMinusOne)
{
    const TDevEntry entry(GetParam().text, 0xFFFF, FtdiDriver);
    EXPECT_EQ(entry.SerialNumber, GetParam().serial) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Serials,
    testing::Values(SerialCase{"12345", 12345}, SerialCase{"007", 7}, SerialCase{"ABC", -1},
                    SerialCase{"", -1}, SerialCase{"12a", -1}, SerialCase{"-", -1},
                    SerialCase{"-42", -42}, SerialCase{"2147483647", 2147483647},
                    SerialCase{"2147483648", -1}, SerialCase{"-2147483648", INT32_MIN},
                    SerialCase{"99999999999999999999", -1}));

TEST(DevEntry, StartsClosedAndEmpty)
{
    const TDevEntry entry("42", 7, VendorDriver);
    EXPECT_EQ(entry.DeviceCode, 7);
    EXPECT_EQ(entry.DriverKind, VendorDriver);
    EXPECT_EQ(entry.ProcessorId, 0u);
    EXPECT_FALSE(entry.InBootloader || entry.BootloaderStarted || entry.Detached);
    EXPECT_EQ(entry.Writer, nullptr);
    EXPECT_FALSE(entry.Channel.IsOpen());
    // The channel is bound to the driver of the entry's DriverKind, even before it is opened.
    EXPECT_EQ(&entry.Channel.Driver(), &DriverFor(VendorDriver));
    EXPECT_EQ(FormatVersion(entry.FirmwareVersion), QStringLiteral("?????"));
}

// All 256 byte values decode to exactly 256 characters and encode back to the same bytes, so no
// byte is lost or merged.
TEST(Text8, EveryByteSurvivesTheRoundTrip)
{
    std::string all;
    for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
    const QString wide = DecodeText8(all);
    ASSERT_EQ(wide.size(), 256);
    EXPECT_EQ(EncodeText8(wide), all);
    EXPECT_EQ(DecodeText8("\xC0\xFF\xA8"), QString::fromUtf16(u"АяЁ"));
}
}  // namespace
