/*
 * Loads a firmware image from a file or from the program's embedded resource and hands the bytes
 * to ParseFirmwareImage, which fills version and appends to blocks. LoadChosenFirmware empties
 * blocks first, picks the source, and then writes the summary lines through LogFirmwareLoad. Both
 * loaders clear the optional sha256 on entry. They fill it from the raw bytes before parsing, so
 * it holds the hash even of an image the parser then refuses.
 */
#include "firmware/FirmwareLoad.h"

#include "core/Language.h"
#include "core/LogFormat.h"
#include "platform/ProgramResource.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

namespace {
QString Sha256Of(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}
}  // namespace

bool LoadFirmwareImageFile(const QString& path, const FirmwareLogFunction& log,
                           TFirmwareVersion& version, TFirmwareBlockList& blocks, QString* sha256)
{
    if (sha256) sha256->clear();
    const QFileInfo info(path);  // follows links
    if (path.isEmpty() || !info.exists() || info.isDir()) {
        if (log)
            log(Error, FormatLogTextInto(Msg(kMsgFileNotFound).size() + kLogBufferExtra,
                                         Msg(kMsgFileNotFound), {path}));
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    // The container states its size in 31 bits; a larger file can never pass the size check,
    // so it is not read into memory at all.
    const qint64 size = file.size();
    if (size < 0 || size > static_cast<qint64>(kImageSizeMask)) return false;
    const QByteArray bytes = file.read(size);
    file.close();
    // A read that returns fewer bytes than size() reported fails without a log line, and sha256
    // stays empty.
    if (bytes.size() < size) return false;
    if (sha256) *sha256 = Sha256Of(bytes);
    // The cast cannot truncate, because size was capped at kImageSizeMask above.
    return ParseFirmwareImage(log, reinterpret_cast<const uint8_t*>(bytes.constData()),
                              static_cast<uint32_t>(size), version, blocks);
}

bool LoadEmbeddedFirmwareImage(const FirmwareLogFunction& log, TFirmwareVersion& version,
                               TFirmwareBlockList& blocks, QString* sha256)
{
    if (sha256) sha256->clear();
    const std::optional<QByteArray> image = OpenProgramResource("FRMV", "RC_DATA");
    if (!image || image->isEmpty()) return false;
    if (sha256) *sha256 = Sha256Of(*image);
    return ParseFirmwareImage(log, reinterpret_cast<const uint8_t*>(image->constData()),
                              static_cast<uint32_t>(image->size()), version, blocks);
}

bool LoadChosenFirmware(bool fromFile, const QString& path, const FirmwareLogFunction& log,
                        TFirmwareBlockList& blocks, TFirmwareVersion& version, QString* sha256)
{
    // Emptying first means that a failed load leaves blocks empty rather than holding an earlier
    // image's blocks.
    if (!blocks.empty()) ClearFirmwareBlocks(blocks);
    const bool loaded = fromFile ? LoadFirmwareImageFile(path, log, version, blocks, sha256)
                                 : LoadEmbeddedFirmwareImage(log, version, blocks, sha256);
    // Written whatever the outcome: the source's own lines come first, then these.
    LogFirmwareLoad(log, loaded, fromFile, path, version);
    return loaded;
}

void LogFirmwareLoad(const FirmwareLogFunction& log, bool loaded, bool fromFile,
                     const QString& path, const TFirmwareVersion& version)
{
    if (!log) return;
    // Each line formats a message of the current language, with a buffer sized from that message's
    // text plus kLogBufferExtra.
    const auto line = [&log](int kind, MessageId id, std::initializer_list<LogArg> args = {}) {
        log(kind, FormatLogTextInto(Msg(id).size() + kLogBufferExtra, Msg(id), args));
    };
    if (!loaded) {
        line(Error, kMsgLoadError);
        return;
    }
    // The path as typed: not a format, so a '%' in it stays.
    if (fromFile)
        log(Normal, Msg(kMsgLoadedFromFile) + path + QLatin1Char('"'));
    else
        line(Normal, kMsgLoadedFromResources);
    line(Normal, kMsgImageVersion, {FormatVersion(version)});
    line(Normal, kMsgImageDate, {FormatVersionDate(version)});
}
