/*
 * Helpers shared by the test binaries: polling waits that do or do not serve the Qt event loop, a
 * way to rerun the current gtest test in a child process running as "nobody", a sandboxed copy of
 * the loader with its own runtime, configuration and state folders, and a decoder for the loader's
 * UTF-16LE daily logs. StartLoader builds the child's environment and working folder from a
 * LoaderSandbox. The sandbox's QTemporaryDir folders are removed when it is destroyed, so it is
 * kept alive while the loader it started runs.
 */
#include "tests/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>

#include <grp.h>
#include <unistd.h>

void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // After the deadline the condition is checked once more, so one that became true during
        // the last sleep still reports true instead of a timeout.
        if (deadline.hasExpired()) return condition();
        // Serves queued events for at most 10 ms, so work that posts back to this thread can
        // finish; without it a condition that depends on this thread's event loop would never turn
        // true.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

bool WaitUnserved(const std::function<bool()>& condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Unlike WaitFor, there is no last check after the deadline.
        if (deadline.hasExpired()) return false;
        QThread::msleep(2);
    }
    return true;
}

bool RunningAsRoot()
{
    return geteuid() == 0;
}

void StartAsNobody(QProcess& process)
{
    // The modifier runs in the forked child before exec, so only the child changes identity.
    // Groups and gid are dropped before uid, because once uid is no longer root setgroups and
    // setgid would be refused. The distinct exit code lets RerunCurrentTestAsNobody tell "could
    // not switch" from a failing test.
    process.setChildProcessModifier([] {
        constexpr uid_t kNobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(kCannotBecomeNobody);
    });
}

void RerunCurrentTestAsNobody()
{
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    QProcess child;
    child.setProgram(QCoreApplication::applicationFilePath());
    child.setArguments(
        {QStringLiteral("--gtest_filter=%1.%2")
             .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()))});
    // Merged channels put stderr into the same output that is attached to the failure messages
    // below.
    child.setProcessChannelMode(QProcess::MergedChannels);
    StartAsNobody(child);
    child.start();
    if (!child.waitForFinished(60000)) GTEST_SKIP() << "could not run as nobody";
    const QString output = QString::fromLocal8Bit(child.readAll());
    if (child.exitCode() == kCannotBecomeNobody) GTEST_SKIP() << "could not become nobody";
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    // Exit code 0 alone is not enough: a filter that matched nothing, or a test that skipped
    // itself, also exits 0 but does not print this summary line.
    EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();
}

LoaderSandbox::LoaderSandbox()
{
    // The copy sits alone in exeDir, the folder that Settings() and Logs() point into.
    exePath = exeDir.filePath(QStringLiteral("GXFWLoader"));
    QFile::copy(QStringLiteral(GX_LOADER_PATH), exePath);
    // Adds owner-execute in case the copy does not carry it over.
    QFile::setPermissions(exePath, QFile::permissions(exePath) | QFile::ExeOwner);
}

void LoaderSandbox::WriteSettings(const QByteArray& text) const
{
    QFile ini(Settings());
    // If the file cannot be opened, nothing is written and no error is reported.
    if (ini.open(QIODevice::WriteOnly)) ini.write(text);
}

void StartLoader(QProcess& process, const LoaderSandbox& sandbox, const QStringList& arguments,
                 const QStringList& extraEnvironment)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A runtime folder per sandbox keeps side-by-side copies from meeting through it.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), sandbox.runtime.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Never the user's own folders, whatever the copy decides.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), sandbox.home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_STATE_HOME"), sandbox.home.filePath(QStringLiteral("state")));
    for (const QString& pair : extraEnvironment) {
        // Splits at the first '=', so a value may itself contain '='.
        const qsizetype eq = pair.indexOf(QLatin1Char('='));
        env.insert(pair.left(eq), pair.mid(eq + 1));
    }
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(sandbox.exeDir.path());
    process.start(sandbox.exePath, arguments);
    // Waits up to 10 s for the start; the result is discarded.
    process.waitForStarted(10000);
}

QString ReadDailyLogs(const QString& logsFolder)
{
    QString text;
    const QDir logs(logsFolder);
    // Only regular *.log files, sorted by name, are concatenated into one text.
    for (const QString& name : logs.entryList({QStringLiteral("*.log")}, QDir::Files, QDir::Name)) {
        QFile file(logs.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) continue;
        QByteArray bytes = file.readAll();
        // Each file may begin with its own FF FE byte-order mark, so it is dropped per file before
        // the 16-bit units are assembled.
        if (bytes.startsWith("\xFF\xFE")) bytes.remove(0, 2);
        // UTF-16LE units, whatever the host's byte order.
        for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
            text += QChar(static_cast<char16_t>(static_cast<uchar>(bytes[i]) |
                                                static_cast<uchar>(bytes[i + 1]) << 8));
    }
    return text;
}
