#include "firmware/FirmwareLoad.h"

#include "core/Language.h"
#include "core/LogFormat.h"
#include "platform/ProgramResource.h"

#include <QFile>
#include <QFileInfo>

bool LoadFirmwareImageFile(const QString& path, const FirmwareLogFunction& log,
                           TFirmwareVersion& version, TFirmwareBlockList& blocks)
{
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
    if (bytes.size() < size) return false;
    return ParseFirmwareImage(log, reinterpret_cast<const uint8_t*>(bytes.constData()),
                              static_cast<uint32_t>(size), version, blocks);
}

bool LoadEmbeddedFirmwareImage(const FirmwareLogFunction& log, TFirmwareVersion& version,
                               TFirmwareBlockList& blocks)
{
    const std::optional<QByteArray> image = OpenProgramResource("FRMV", "RC_DATA");
    if (!image || image->isEmpty()) return false;
    return ParseFirmwareImage(log, reinterpret_cast<const uint8_t*>(image->constData()),
                              static_cast<uint32_t>(image->size()), version, blocks);
}

bool LoadChosenFirmware(bool fromFile, const QString& path, const FirmwareLogFunction& log,
                        TFirmwareBlockList& blocks, TFirmwareVersion& version)
{
    if (!blocks.empty()) ClearFirmwareBlocks(blocks);
    const bool loaded = fromFile ? LoadFirmwareImageFile(path, log, version, blocks)
                                 : LoadEmbeddedFirmwareImage(log, version, blocks);
    LogFirmwareLoad(log, loaded, fromFile, path, version);
    return loaded;
}

void LogFirmwareLoad(const FirmwareLogFunction& log, bool loaded, bool fromFile,
                     const QString& path, const TFirmwareVersion& version)
{
    if (!log) return;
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
