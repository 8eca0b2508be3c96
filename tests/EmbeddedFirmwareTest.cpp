/*
 * Checks the firmware image embedded as the program resource "FRMV" of type "RC_DATA": that it
 * matches the file built at GX_EMBEDDED_IMAGE_PATH, parses to a fixed version, date and single
 * block, and gives the SHA-256 of the container's bytes when loaded. The EmbeddedImage fixture
 * reads the resource in SetUp for each test. Its Parse helper resets the line count, the last
 * message line and the block list before each parse, so one test can parse several changed copies
 * in turn. A separate test pins the placeholder payload generator, whose output forms the image's
 * payload after its 38-byte header.
 */
#include "core/Language.h"
#include "devices/DateValue.h"
#include "firmware/FirmwareImage.h"
#include "firmware/FirmwareLoad.h"
#include "firmware/ImagePacking.h"
#include "platform/ProgramResource.h"
#include "tests/ImageFixtures.h"
#include "tests/TestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// Copies a QByteArray's bytes into a byte vector so images can be compared with ==.
std::vector<uint8_t> ToVector(const QByteArray& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.constData()),
            reinterpret_cast<const uint8_t*>(bytes.constData()) + bytes.size()};
}

class EmbeddedImage : public testing::Test {
protected:
    void SetUp() override
    {
        const std::optional<QByteArray> resource = OpenProgramResource("FRMV", "RC_DATA");
        ASSERT_TRUE(resource.has_value());
        image = ToVector(*resource);
    }

    // Parses a copy made by ExactCopy, not `bytes` itself. The line callback counts the messages
    // the parser emits and keeps the last one, which the header tests compare against. It returns
    // the parser's verdict, and `version` and `blocks` hold what the parse produced.
    bool Parse(const std::vector<uint8_t>& bytes)
    {
        lines = 0;
        lastLine.clear();
        // Blocks from an earlier parse are cleared first, so after a successful call blocks[0]
        // comes from this parse.
        ClearFirmwareBlocks(blocks);
        const auto copy = ExactCopy(bytes);
        return ParseFirmwareImage(
            [this](int, const QString& text) {
                ++lines;
                lastLine = text;
            },
            copy.get(), static_cast<uint32_t>(bytes.size()), version, blocks);
    }

    std::vector<uint8_t> image;
    TFirmwareVersion version;
    TFirmwareBlockList blocks;
    int lines = 0;
    QString lastLine;
};

TEST_F(EmbeddedImage, IsTheBuiltImageUnderItsNames)
{
    QFile built(QStringLiteral(GX_EMBEDDED_IMAGE_PATH));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    EXPECT_EQ(image, ToVector(built.readAll()));

    // A changed name and a changed type each find nothing: the lookup needs both to match.
    EXPECT_FALSE(OpenProgramResource("FRMX", "RC_DATA").has_value());
    EXPECT_FALSE(OpenProgramResource("FRMV", "RCDATA").has_value());
}

// The digest a session record keeps is of the container's own bytes, whichever source it came
// from; a refused file still has the digest of what was read.
TEST_F(EmbeddedImage, ALoadGivesTheSha256OfTheContainersBytes)
{
    QFile built(QStringLiteral(GX_EMBEDDED_IMAGE_PATH));
    ASSERT_TRUE(built.open(QIODevice::ReadOnly));
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash(built.readAll(), QCryptographicHash::Sha256).toHex());
    TFirmwareVersion version;
    TFirmwareBlockList blocks;
    QString sha256 = QStringLiteral("stale");
    // With false and no path the call succeeds and gives the built file's digest. With true and
    // the built file's path it gives the same digest.
    ASSERT_TRUE(LoadChosenFirmware(false, QString(), {}, blocks, version, &sha256));
    EXPECT_EQ(sha256, expected);
    sha256 = QStringLiteral("stale");
    ASSERT_TRUE(LoadChosenFirmware(true, built.fileName(), {}, blocks, version, &sha256));
    EXPECT_EQ(sha256, expected);
    ASSERT_FALSE(LoadChosenFirmware(true, QStringLiteral("/nonexistent.eraw"), {}, blocks, version,
                                    &sha256));
    // A file that cannot be opened leaves the digest empty rather than keeping "stale".
    EXPECT_TRUE(sha256.isEmpty());
    ClearFirmwareBlocks(blocks);
}

TEST_F(EmbeddedImage, ParsesToItsPublishedValues)
{
    // 131110 bytes is a 38-byte header followed by a 131072-byte payload, the block size checked
    // below.
    ASSERT_EQ(image.size(), 131110u);
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + 4),
              (std::vector<uint8_t>{0x26, 0x00, 0x02, 0x80}));
    std::vector<uint8_t> header(image.begin(), image.begin() + 38);
    // Bytes 4 and 5 hold the header checksum, low byte first, compared with the reference
    // computation over the whole 38-byte header.
    EXPECT_EQ(image[4] | image[5] << 8, ReferenceImageChecksum(header));

    ASSERT_TRUE(Parse(image));
    // A successful parse emits no message lines.
    EXPECT_EQ(lines, 0);
    EXPECT_EQ(version.Name, "GXST");
    EXPECT_EQ(version.Number, 144);
    EXPECT_EQ(version.Suffix, "");
    EXPECT_EQ(FormatVersion(version), "GXST-1.44");
    double date = 0;
    ASSERT_TRUE(TryEncodeDateTime(2015, 7, 27, 11, 24, 18, 0, date));
    EXPECT_EQ(version.Date, date);
    EXPECT_EQ(FormatVersionDate(version), "27-07-2015 11:24:18");
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0]->FlashAddress, -1);
    ASSERT_EQ(blocks[0]->DataSize, 131072u);
    // The block's data is the payload unchanged, image bytes 38 to the end.
    EXPECT_TRUE(std::equal(image.begin() + 38, image.end(), blocks[0]->Data.get()));
}

// The checksum covers the first 38 bytes, the header, and nothing of the payload.
TEST_F(EmbeddedImage, APayloadChangePassesAndAHeaderTextChangeFails)
{
    // English is set so the refusal text can be compared with the English message; the saved
    // language is restored at the end.
    const int saved = CurrentLanguage;
    CurrentLanguage = kLanguageEnglish;
    // Byte 38 is the first payload byte, 65536 lies in the middle and the last byte ends the
    // image. Flipping bit 0x40 in any of them still parses, and the block shows the changed byte
    // at offset at - 38.
    for (size_t at : {size_t{38}, size_t{65536}, image.size() - 1}) {
        auto changed = image;
        changed[at] ^= 0x40;
        EXPECT_TRUE(Parse(changed)) << at;
        EXPECT_EQ(blocks[0]->Data[at - 38], changed[at]);
    }
    for (size_t at : {size_t{8}, size_t{16}, size_t{19}, size_t{37}}) {  // version and date letters
        auto changed = image;
        changed[at] ^= 0x01;
        // Flipping bit 0x01 in any of these header bytes fails the parse with exactly one message
        // line, the text MessageText gives for English and number 33.
        EXPECT_FALSE(Parse(changed)) << at;
        EXPECT_EQ(lines, 1);
        EXPECT_EQ(lastLine, MessageText(kLanguageEnglish, 33));
    }
    CurrentLanguage = saved;
}

// The stand-in payload must look like firmware to the flash layout: a 512-byte part that is all
// 0xFF, or a trailing 0xFF, would leave parts of the flash unwritten.
TEST(PlaceholderPayloadBytes, AreFixedAndLeaveNoPartLookingErased)
{
    const std::vector<uint8_t> payload = PlaceholderPayload(131072);
    // The generator depends only on the size, so two calls return equal bytes.
    EXPECT_EQ(payload, PlaceholderPayload(131072));
    // Pinned: a changed generator changes the embedded image.
    EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 8),
              (std::vector<uint8_t>{0x6D, 0x4C, 0x6C, 0xEB, 0xBD, 0x7E, 0xDA, 0x3E}));
    // Each 512-byte part must hold at least one byte other than 0xFF.
    for (size_t part = 0; part < payload.size(); part += 512) {
        EXPECT_FALSE(std::all_of(payload.begin() + part, payload.begin() + part + 512,
                                 [](uint8_t b) { return b == 0xFF; }))
            << "part at " << part;
    }
    EXPECT_NE(payload.back(), 0xFF);

    std::optional<QByteArray> resource = OpenProgramResource("FRMV", "RC_DATA");
    ASSERT_TRUE(resource.has_value());
    // From byte 38 on, the embedded resource is exactly this generator's output for 131072 bytes.
    EXPECT_EQ(ToVector(resource->mid(38)), payload);

    // A shorter payload is the start of the longer one.
    const std::vector<uint8_t> shorter = PlaceholderPayload(1001);
    // 1001 bytes is not a multiple of 512, yet the result is still a prefix of the longer payload
    // and still does not end in 0xFF.
    EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), payload.begin()));
    EXPECT_NE(shorter.back(), 0xFF);
}
}  // namespace
