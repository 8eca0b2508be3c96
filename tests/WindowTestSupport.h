#pragma once
// What the window's tests read from it.

#include <QStringList>

class TMainForm;

// The lines of the window's log view, empty ones left out.
QStringList LogLines(const TMainForm& form);
