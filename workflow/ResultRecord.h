#pragma once
// A write session's outcome as the line of the day's session record, the same for the window and
// the headless command.

#include "core/SessionRecord.h"
#include "sessions/WriteResult.h"

#include <QDateTime>

// Who keeps the record: the program and its version, the machine, the station and operator.
struct RecordSource {
    QString Tool;
    QString Host;
    QString Station;
    QString Operator;
};
// The program's name and version ("GXFWLoader 1.0") and this machine's name.
RecordSource ThisProgram(const QString& program);

SessionRecord RecordOf(const WriteResult& result, const QDateTime& when,
                       const RecordSource& source = {});
