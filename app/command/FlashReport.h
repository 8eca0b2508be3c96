#pragma once
// What gxfwflash says on standard output: with --json exactly one JSON object per line, each with
// its "event"; otherwise lines for a person, and on a terminal one line per device with its
// progress bar and verdict, redrawn in place.

#include "core/SessionRecord.h"
#include "devices/Structs.h"

#include <QElapsedTimer>
#include <QString>

#include <cstdio>
#include <map>
#include <vector>

class FlashReport {
public:
    // out: standard output; terminal: whether it is one (ignored with json).
    FlashReport(bool json, std::FILE* out, bool terminal);

    void Device(const TDevEntry& device);
    // An application-mode device asked to restart into its bootloader, and whether it did.
    void Switch(const TDevEntry& device);
    // At most one line per device every 250 ms; last: the session's final figures, always said.
    void Progress(const TDevEntry& device, int partsDone, int partsTotal, bool last = false);
    void Result(const SessionRecord& record, const QString& status);
    void Summary(int written, int failed, qint64 durationMs);

    bool Terminal() const { return terminal_; }

private:
    struct Row {
        QString Serial;
        int Done = 0;
        int Total = 0;
        QString Verdict;
        bool Ok = false;
        qint64 LastShownMs = -1000;
    };
    void Emit(const QByteArray& line);
    Row& RowOf(const TDevEntry& device);
    void Redraw();

    const bool json_;
    std::FILE* const out_;
    const bool terminal_;
    QElapsedTimer clock_;
    std::map<QString, size_t> rowIndex_;  // by driver and serial text
    std::vector<Row> rows_;
    int drawnRows_ = 0;
};
