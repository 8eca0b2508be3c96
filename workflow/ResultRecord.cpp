#include "workflow/ResultRecord.h"

SessionRecord RecordOf(const WriteResult& result, const QDateTime& when)
{
    SessionRecord record;
    record.When = when;
    record.Serial = result.Serial;
    record.Driver =
        result.DriverKind == FtdiDriver ? QStringLiteral("ftdi") : QStringLiteral("vendor");
    record.ProcessorId = result.ProcessorId;
    record.FirmwareBefore = FormatVersion(result.FirmwareBefore);
    record.BootloaderBefore = FormatVersion(result.BootloaderBefore);
    record.ImageVersion = FormatVersion(result.ImageVersion);
    record.ImageSource =
        result.ImageSource.isEmpty() ? QStringLiteral("embedded") : result.ImageSource;
    record.ResultCode = result.Code;
    record.LastStatus = result.LastStatus;
    record.SectorsWritten = result.SectorsWritten;
    record.PartsWritten = result.PartsWritten;
    record.PartsTotal = result.PartsTotal;
    record.DurationMs = result.DurationMs;
    return record;
}
