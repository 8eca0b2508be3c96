/*
 * Turns the run's events into standard output in one of three modes: compact JSON lines, plain
 * lines, or on a terminal a block of rows redrawn in place. Rows stay in the order devices were
 * first seen, and rowIndex_ finds them by driver and serial text, so a device seen again reuses
 * its row. Progress stores a row's figures on every call but shows them at most every 250 ms
 * unless last is set. Redraw moves the cursor up over the drawnRows_ lines it drew before, so any
 * other line written to out_ between redraws throws off where the block starts.
 */
#include "app/command/FlashReport.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {
// Minimum gap between two shown updates of one row; with LastShownMs starting at -1000, a row's
// first update is always shown, since 0 - (-1000) is at least 250.
constexpr qint64 kProgressEveryMs = 250;
// Characters in a bar: 12 of 48 parts gives 12 * 30 / 48 = 7 '#' followed by 23 '.'.
constexpr int kBarWidth = 30;

// Every kind other than FtdiDriver is named vendor.
QString DriverName(int32_t kind)
{
    return kind == FtdiDriver ? QStringLiteral("ftdi") : QStringLiteral("vendor");
}

// Eight hex digits, zero-padded and uppercased after a lowercase "0x", so 0x1a2b becomes
// "0x00001A2B".
QString ProcessorText(uint32_t id)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(id, 8, 16, QLatin1Char('0')).toUpper();
}

// The driver is part of the key, so one serial text seen through both drivers gets two rows.
QString KeyText(const TDevEntry& device)
{
    return DriverName(device.DriverKind) + QLatin1Char(':') +
           QString::fromStdString(device.SerialText);
}

QByteArray Compact(QJsonObject object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}
}  // namespace

// terminal_ is false whenever json is set, so JSON lines are never mixed with escape sequences.
FlashReport::FlashReport(bool json, std::FILE* out, bool terminal)
    : json_(json), out_(out), terminal_(terminal && !json)
{
    clock_.start();
}

void FlashReport::Emit(const QByteArray& line)
{
    // Each line is flushed as soon as it is written, so a reader on a pipe gets every event while
    // the run is still going.
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

FlashReport::Row& FlashReport::RowOf(const TDevEntry& device)
{
    const QString key = KeyText(device);
    auto it = rowIndex_.find(key);
    if (it == rowIndex_.end()) {
        Row row;
        // A row shows the decimal serial number, not the serial text of its key; Result matches
        // rows on this text.
        row.Serial = QString::number(device.SerialNumber);
        rows_.push_back(row);
        // The map holds an index, not a pointer, because push_back may move the rows; the
        // reference returned is good only until the next new row.
        it = rowIndex_.emplace(key, rows_.size() - 1).first;
    }
    return rows_[it->second];
}

void FlashReport::Redraw()
{
    // Back to the first row drawn, then every row again, each line cleared first.
    QByteArray text;
    // ESC [n F moves to the start of the line n lines up; there is nothing to go back over on the
    // first draw.
    if (drawnRows_ > 0) text += "\x1b[" + QByteArray::number(drawnRows_) + "F";
    for (const Row& row : rows_) {
        // Integer division; a row with no total yet draws an empty bar at 0%.
        const int filled = row.Total > 0 ? row.Done * kBarWidth / row.Total : 0;
        const int percent = row.Total > 0 ? row.Done * 100 / row.Total : 0;
        QString line = QStringLiteral("%1  [%2%3] %4%")
                           .arg(row.Serial, 10)
                           .arg(QString(filled, QLatin1Char('#')))
                           .arg(QString(kBarWidth - filled, QLatin1Char('.')))
                           .arg(percent, 3);
        // ESC [2K clears the whole line first, so a shorter verdict leaves nothing of the longer
        // text before it.
        text += "\x1b[2K" + line.toUtf8();
        if (!row.Verdict.isEmpty())
            text +=
                QByteArray(row.Ok ? "  \x1b[32m" : "  \x1b[31m") + row.Verdict.toUtf8() + "\x1b[0m";
        text += '\n';
    }
    // Rows are never removed, so the block only grows during a run.
    drawnRows_ = static_cast<int>(rows_.size());
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), out_);
    std::fflush(out_);
}

void FlashReport::Device(const TDevEntry& device)
{
    const QString mode =
        device.InBootloader ? QStringLiteral("bootloader") : QStringLiteral("application");
    if (json_) {
        Emit(Compact({{QStringLiteral("event"), QStringLiteral("device")},
                      {QStringLiteral("serial"), device.SerialNumber},
                      {QStringLiteral("driver"), DriverName(device.DriverKind)},
                      {QStringLiteral("mode"), mode},
                      {QStringLiteral("firmware"), FormatVersion(device.FirmwareVersion)},
                      {QStringLiteral("bootloader"),
                       device.InBootloader ? FormatVersion(device.BootloaderVersion) : QString()},
                      {QStringLiteral("processor"), ProcessorText(device.ProcessorId)}}));
        return;
    }
    if (terminal_) return;  // its row appears with its session
    Emit(QStringLiteral("%1 %2 %3 firmware %4%5 processor %6")
             .arg(device.SerialNumber)
             .arg(DriverName(device.DriverKind), mode, FormatVersion(device.FirmwareVersion),
                  device.InBootloader
                      ? QStringLiteral(" bootloader ") + FormatVersion(device.BootloaderVersion)
                      : QString(),
                  ProcessorText(device.ProcessorId))
             .toUtf8());
}

void FlashReport::Switch(const TDevEntry& device)
{
    if (json_) {
        Emit(Compact({{QStringLiteral("event"), QStringLiteral("switch")},
                      {QStringLiteral("serial"), device.SerialNumber},
                      {QStringLiteral("ok"), device.BootloaderStarted}}));
        return;
    }
    const QString text =
        device.BootloaderStarted
            ? QStringLiteral("%1 restarted into its bootloader").arg(device.SerialNumber)
            : QStringLiteral("%1 did not restart into its bootloader").arg(device.SerialNumber);
    if (terminal_) {
        Row& row = RowOf(device);
        // The row already shows the serial, so only the text after its first space is kept, e.g.
        // "restarted into its bootloader".
        row.Verdict = text.mid(text.indexOf(QLatin1Char(' ')) + 1);
        row.Ok = device.BootloaderStarted;
        Redraw();
        return;
    }
    Emit(text.toUtf8());
}

void FlashReport::Progress(const TDevEntry& device, int partsDone, int partsTotal, bool last)
{
    // The figures are stored even when not shown, so a redraw caused by another row still shows
    // them current.
    Row& row = RowOf(device);
    row.Done = partsDone;
    row.Total = partsTotal;
    const qint64 now = clock_.elapsed();
    if (!last && now - row.LastShownMs < kProgressEveryMs) return;
    row.LastShownMs = now;
    // Plain output (neither JSON nor a terminal) shows no progress, only the result line.
    if (json_) {
        Emit(Compact({{QStringLiteral("event"), QStringLiteral("progress")},
                      {QStringLiteral("serial"), device.SerialNumber},
                      {QStringLiteral("parts_written"), partsDone},
                      {QStringLiteral("parts_total"), partsTotal}}));
    } else if (terminal_) {
        Redraw();
    }
}

void FlashReport::Result(const SessionRecord& record, const QString& status)
{
    if (json_) {
        // The JSON result is the session record's own line, parsed back, with the event field
        // added.
        QJsonObject object = QJsonDocument::fromJson(SessionRecordLine(record)).object();
        object.insert(QStringLiteral("event"), QStringLiteral("result"));
        Emit(Compact(object));
        return;
    }
    const bool ok = record.ResultCode == 0;
    if (terminal_) {
        // The row of the device this session wrote: the last one of its serial.
        for (auto it = rows_.rbegin(); it != rows_.rend(); ++it) {
            // Matched on the decimal serial number alone, since a row keeps no driver; with no
            // matching row nothing changes, but the block is still redrawn.
            if (it->Serial != QString::number(record.Serial)) continue;
            it->Verdict = status;
            it->Ok = ok;
            break;
        }
        Redraw();
        return;
    }
    Emit(QStringLiteral("%1 %2: %3 (result %4, %5 ms)")
             .arg(record.Serial)
             .arg(ok ? QStringLiteral("written") : QStringLiteral("failed"), status)
             .arg(record.ResultCode)
             .arg(record.DurationMs)
             .toUtf8());
}

void FlashReport::Summary(int written, int failed, qint64 durationMs)
{
    // With 12 written in 600000 ms this is 12 * 3600000 / 600000 = 72; a zero duration gives 0
    // rather than a division by zero.
    const double perHour =
        durationMs > 0 ? written * 3600000.0 / static_cast<double>(durationMs) : 0;
    if (json_) {
        Emit(Compact({{QStringLiteral("event"), QStringLiteral("summary")},
                      {QStringLiteral("written"), written},
                      {QStringLiteral("failed"), failed},
                      {QStringLiteral("duration_ms"), durationMs},
                      {QStringLiteral("devices_per_hour"), qRound(perHour * 10) / 10.0}}));
        return;
    }
    Emit(QStringLiteral("%1 written, %2 failed in %3 s (%4 devices per hour)")
             .arg(written)
             .arg(failed)
             .arg(static_cast<double>(durationMs) / 1000.0, 0, 'f', 1)
             .arg(perHour, 0, 'f', 0)
             .toUtf8());
}
