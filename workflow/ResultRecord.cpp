/*
 * Turns a finished write session's result into one session record: ThisProgram names the program
 * and this machine, and RecordOf copies the result's fields plus that source into the record.
 */
#include "workflow/ResultRecord.h"

#include <QSysInfo>

RecordSource ThisProgram(const QString& program)
{
    RecordSource source;
    // GX_VERSION has to be a string literal, because it is joined to the space at compile time.
    source.Tool = program + QStringLiteral(" " GX_VERSION);
    source.Host = QSysInfo::machineHostName();
    return source;
}

SessionRecord RecordOf(const WriteResult& result, const QDateTime& when, const RecordSource& source)
{
    SessionRecord record;
    record.When = when;
    record.Serial = result.Serial;
    // Any driver kind other than FtdiDriver is recorded as "vendor".
    record.Driver =
        result.DriverKind == FtdiDriver ? QStringLiteral("ftdi") : QStringLiteral("vendor");
    record.ProcessorId = result.ProcessorId;
    record.FirmwareBefore = FormatVersion(result.FirmwareBefore);
    record.BootloaderBefore = FormatVersion(result.BootloaderBefore);
    record.ImageVersion = FormatVersion(result.ImageVersion);
    // An empty image source is recorded as "embedded".
    record.ImageSource =
        result.ImageSource.isEmpty() ? QStringLiteral("embedded") : result.ImageSource;
    record.ResultCode = result.Code;
    record.LastStatus = result.LastStatus;
    record.SectorsWritten = result.SectorsWritten;
    record.PartsWritten = result.PartsWritten;
    record.PartsTotal = result.PartsTotal;
    record.DurationMs = result.DurationMs;
    record.Tool = source.Tool;
    record.Host = source.Host;
    // Station and operator stay empty unless the caller filled them in, since ThisProgram sets
    // neither.
    record.Station = source.Station;
    record.Operator = source.Operator;
    record.ImageSha256 = result.ImageSha256;
    return record;
}
