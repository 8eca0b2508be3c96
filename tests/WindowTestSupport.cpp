/*
 * Splits the form's log view text into lines, dropping empty ones, for window tests.
 */
#include "tests/WindowTestSupport.h"

#include "app/MainForm.h"

QStringList LogLines(const TMainForm& form)
{
    QStringList lines = form.reLog->toPlainText().split(QLatin1Char('\n'));
    lines.removeAll(QString());
    return lines;
}
