#pragma once
// A write session's outcome as the line of the day's session record, the same for the window and
// the headless command.

#include "core/SessionRecord.h"
#include "sessions/WriteResult.h"

#include <QDateTime>

SessionRecord RecordOf(const WriteResult& result, const QDateTime& when);
