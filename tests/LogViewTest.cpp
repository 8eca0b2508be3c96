/*
 * Tests the window's log. They check how lines get their device prefix and kind colour, how the
 * view is capped and scrolled, how the daily UTF-16 file is written, and how lines from worker
 * threads reach the window thread. LogTest gives each test a window with English texts, its
 * executable directory set to a temporary folder. It also provides a reader worker bound to the
 * window's hub, which the tests drive from threads of their own. The hand-over tests check that a
 * worker's call returns only once the view has its line, and that a window which goes away
 * releases a waiting worker without showing the line.
 */
#include "core/Language.h"
#include "core/LogFile.h"
#include "app/MainForm.h"
#include "devices/ReadVersion.h"
#include "platform/WindowThreadCall.h"
#include "tests/TestSupport.h"
#include "tests/WindowTestSupport.h"
#include "tests/WorkerTestHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace {
QDateTime At(int y, int mo, int d, int h, int mi, int s, int ms)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms));
}

// Writes each UTF-16 unit low byte first, with no mark, so "A" (0x0041) becomes the bytes 41 00,
// matching the body of a log file.
QByteArray Utf16Le(const QString& s)
{
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xFF));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that is missing or cannot be opened reads as empty, which is also what the tests
    // compare against when no file should exist.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A session's line: formatted into the worker's slot, the device number read from the record on
// the window thread at hand-over time.
void SessionLine(TWorkerThread& worker, TWorkerHostBase& host, const TDevEntry* device, int kind,
                 const QString& format, std::initializer_list<LogArg> args = {})
{
    // The capacity is the format's length plus kLogBufferExtra, the same size the formatting tests
    // use for the worker's slot.
    worker.Log.Text = FormatLogTextInto(format.size() + kLogBufferExtra, format, args);
    worker.Log.Kind = kind;
    // A null device leaves this 0 in place, and the line gets the dashes of device 0, as
    // HandOverOnTheWindowThreadLogsDirectly expects.
    worker.Log.Device = 0;
    HandOverLogLine(worker, host, device);
}

// A window with English texts and its log folder in a temporary directory; scan stands for a
// worker of the window that hands lines over (never started: the tests call it from threads of
// their own).
class LogTest : public testing::Test {
protected:
    void SetUp() override
    {
        CurrentLanguage = kLanguageEnglish;
        // The trailing slash matters because Logs() appends "Logs" directly to this directory.
        form.ExeDirectory = dir.path() + QLatin1Char('/');
    }
    void TearDown() override { CurrentLanguage = savedLanguage; }
    QString LastLine() const { return form.reLog->document()->lastBlock().text(); }
    QColor LineColour(const QTextBlock& block) const
    {
        // Only the first fragment's colour is read; EachLineCarriesItsKindsColour checks every
        // fragment itself.
        return block.begin().fragment().charFormat().foreground().color();
    }
    QString Logs() const { return form.ExeDirectory + QStringLiteral("Logs"); }

    // Initialised when the fixture is constructed, before SetUp switches the language, so it holds
    // the language to restore.
    int savedLanguage = CurrentLanguage;
    QTemporaryDir dir;
    TMainForm form{QStringList()};
    // Declared after form because it takes the form's hub. For the same reason it is destroyed
    // before the form.
    TReadVersion scan{*form.Hub, {}};
};

TEST_F(LogTest, EntryPointsBuildPrefixAndText)
{
    form.AddLog(Normal, MessageText(CurrentLanguage, kMsgLoadedFromResources));
    EXPECT_EQ(LastLine(), QStringLiteral("Device -------\tFirmware is loaded from resources"));
    // The first line must not leave an empty block in front of it.
    EXPECT_EQ(form.reLog->document()->blockCount(), 1);  // the first line is the first line

    form.AddDeviceLog(Normal, 12345, MessageText(CurrentLanguage, kMsgProcessorIdIs),
                      {0x1234ABCDu});
    EXPECT_EQ(LastLine(), QStringLiteral("Device   12345\tProcessor ID 0x1234ABCD"));
    // Text given to the Text entry points is not formatted, so the %d stays as written.
    form.AddDeviceLogText(Error, -1, QStringLiteral("ready text %d"));
    EXPECT_EQ(LastLine(), QStringLiteral("Device      -1\tready text %d"));
    form.AddLogText(Normal, QStringLiteral("whole search"));
    EXPECT_EQ(LastLine(), QStringLiteral("Device -------\twhole search"));
    form.AddLogLine(Normal, QStringLiteral("no prefix"));
    EXPECT_EQ(LastLine(), QStringLiteral("no prefix"));
    // Five calls, five blocks: each entry point adds exactly one line.
    EXPECT_EQ(form.reLog->document()->blockCount(), 5);

    // The prefix follows the language at the moment of logging.
    CurrentLanguage = kLanguageRussian;
    form.AddDeviceLog(Normal, 5, QStringLiteral("x"));
    EXPECT_EQ(LastLine(), QString::fromUtf16(u"Прибор       5\tx"));
}

TEST_F(LogTest, EachLineCarriesItsKindsColour)
{
    const struct {
        int kind;
        QColor colour;
    } cases[] = {{Normal, QColor(0, 0, 0)},    {Error, QColor(255, 0, 0)},
                 {Success, QColor(0, 128, 0)}, {Normal, QColor(0, 0, 0)},
                 {7, QColor(0, 0, 0)},         {Error, QColor(255, 0, 0)},
                 {-3, QColor(0, 0, 0)}};
    // Kinds 7 and -3 are neither Error nor Success, so they are expected in black.
    for (const auto& c : cases) form.AddLog(c.kind, QStringLiteral("kind %d"), {c.kind});
    QTextBlock block = form.reLog->document()->firstBlock();
    for (const auto& c : cases) {
        ASSERT_TRUE(block.isValid());
        // Every fragment of the line, prefix and tab included, has the colour.
        for (auto it = block.begin(); !it.atEnd(); ++it)
            EXPECT_EQ(it.fragment().charFormat().foreground().color(), c.colour) << c.kind;
        block = block.next();
    }
}

TEST_F(LogTest, CaretReturnsToTheEnd)
{
    form.AddLog(Normal, QStringLiteral("one"));
    QTextCursor start(form.reLog->document());
    // Moves the caret to the start, so the next line must bring it back to the end.
    form.reLog->setTextCursor(start);
    form.AddLog(Normal, QStringLiteral("two"));
    EXPECT_TRUE(form.reLog->textCursor().atEnd());
}

TEST_F(LogTest, FileLinesWithFixedClockAndOneMark)
{
    form.LogClock = [] { return At(2015, 7, 27, 11, 24, 18, 5); };
    form.cbWritelogToFile->setChecked(true);
    // The folder does not exist yet; the first line written must create it.
    ASSERT_FALSE(QDir(Logs()).exists());
    form.AddLog(Normal, QStringLiteral("first"));
    form.AddDeviceLog(Error, 12345, QStringLiteral("second"));

    const QByteArray expected =
        QByteArray("\xFF\xFE", 2) +
        Utf16Le(QStringLiteral("[27.07.2015 11:24:18.005]\tDevice -------\tfirst\r\n")) +
        Utf16Le(QStringLiteral("[27.07.2015 11:24:18.005]\tDevice   12345\tsecond\r\n"));
    // The byte-order mark appears once, at the start of the file, not before each line.
    EXPECT_EQ(ReadAll(Logs() + QStringLiteral("/20150727.log")), expected);
}

TEST_F(LogTest, BoxIsReadAtEveryLineAndClearedBoxTouchesNoFile)
{
    form.LogClock = [] { return At(2020, 2, 29, 8, 0, 0, 0); };
    form.AddLog(Normal, QStringLiteral("not in file"));
    EXPECT_FALSE(QDir(Logs()).exists());
    form.cbWritelogToFile->setChecked(true);
    form.AddLog(Normal, QStringLiteral("in file"));
    form.cbWritelogToFile->setChecked(false);
    form.AddLog(Normal, QStringLiteral("not in file either"));

    // Skips the two-byte mark and reads the rest as UTF-16.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(
        ReadAll(Logs() + QStringLiteral("/20200229.log")).constData() + 2));
    EXPECT_TRUE(text.contains(QStringLiteral("in file")));
    // "not in file either" also contains "not in file", so this single check covers both lines
    // written while the box was clear.
    EXPECT_FALSE(text.contains(QStringLiteral("not in file")));
    EXPECT_EQ(form.reLog->document()->blockCount(), 3);
}

TEST_F(LogTest, LinesAcrossMidnightGoToTwoFiles)
{
    QDateTime now = At(2023, 12, 31, 23, 59, 59, 999);
    form.LogClock = [&now] { return now; };
    form.cbWritelogToFile->setChecked(true);
    form.AddLog(Normal, QStringLiteral("old year"));
    // One millisecond later is the next day, so the second line goes to the next day's file, which
    // gets its own mark.
    now = now.addMSecs(1);
    form.AddLog(Normal, QStringLiteral("new year"));

    EXPECT_EQ(
        ReadAll(Logs() + QStringLiteral("/20231231.log")),
        QByteArray("\xFF\xFE", 2) +
            Utf16Le(QStringLiteral("[31.12.2023 23:59:59.999]\tDevice -------\told year\r\n")));
    EXPECT_EQ(
        ReadAll(Logs() + QStringLiteral("/20240101.log")),
        QByteArray("\xFF\xFE", 2) +
            Utf16Le(QStringLiteral("[01.01.2024 00:00:00.000]\tDevice -------\tnew year\r\n")));
}

// A full disk: the day's file is the system's device that always is. The failure is said once, in
// red, with the file and the reason; the lines stay in the view; a write that succeeds again
// ends the failure, and the next one is said again.
TEST_F(LogTest, AFileThatCannotBeWrittenIsSaidOnceUntilAWriteSucceeds)
{
    form.LogClock = [] { return At(2015, 7, 27, 11, 0, 0, 0); };
    ASSERT_TRUE(QDir().mkpath(Logs()));
    const QString day = Logs() + QStringLiteral("/20150727.log");
    // Writes to /dev/full fail with "No space left on device", which gives the exact reason in the
    // expected message.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), day));
    form.cbWritelogToFile->setChecked(true);
    form.AddLog(Normal, QStringLiteral("first"));
    form.AddLog(Normal, QStringLiteral("second"));
    const QString said = QStringLiteral("Device -------\tCannot write the log file ") + day +
                         QStringLiteral(": No space left on device");
    EXPECT_EQ(LogLines(form), QStringList({QStringLiteral("Device -------\tfirst"), said,
                                           QStringLiteral("Device -------\tsecond")}));
    // Block 1 is the failure message between "first" and "second", shown in red.
    EXPECT_EQ(LineColour(form.reLog->document()->findBlockByNumber(1)), QColor(255, 0, 0));

    // With the link gone, the next write creates a real file and succeeds, which ends the failure.
    ASSERT_TRUE(QFile::remove(day));
    form.AddLog(Normal, QStringLiteral("third"));
    EXPECT_TRUE(ReadAll(day).contains(Utf16Le(QStringLiteral("Device -------\tthird"))));
    ASSERT_TRUE(QFile::remove(day));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), day));
    form.AddLog(Normal, QStringLiteral("fourth"));
    // After the success, the new failure on "fourth" is reported again, so the message appears
    // twice in total.
    EXPECT_EQ(LogLines(form).count(said), 2);
}

TEST_F(LogTest, BeforeTheWindowIsShownTheFileGoesBesideTheExecutable)
{
    // An empty executable directory makes the log fall back to the application's own directory.
    form.ExeDirectory.clear();
    // A date no real run of the tests produces, so no other file is touched.
    form.LogClock = [] { return At(2099, 1, 2, 3, 4, 5, 6); };
    form.cbWritelogToFile->setChecked(true);
    const QString path =
        QCoreApplication::applicationDirPath() + QStringLiteral("/Logs/20990102.log");
    // Removes whatever an earlier run may have left, so the check below only sees this run's file.
    QFile::remove(path);
    form.AddLog(Normal, QStringLiteral("early"));
    EXPECT_TRUE(QFile::exists(path));
    QFile::remove(path);
    // rmdir removes the Logs folder only if it is now empty, leaving any other files there alone.
    QDir().rmdir(QCoreApplication::applicationDirPath() + QStringLiteral("/Logs"));
}

TEST_F(LogTest, FullViewKeepsTheNewestLinesAndFollowsTheEnd)
{
    form.show();
    const int total = kLogViewMaxLines + 250;
    for (int i = 0; i < total; ++i) form.AddLog(Normal, QStringLiteral("line %d"), {i});
    QTextDocument* doc = form.reLog->document();
    EXPECT_EQ(doc->blockCount(), kLogViewMaxLines);
    EXPECT_EQ(doc->firstBlock().text(), QStringLiteral("Device -------\tline 250"));
    EXPECT_EQ(doc->lastBlock().text(), QStringLiteral("Device -------\tline %1").arg(total - 1));
    // Lets the view lay itself out and scroll before its geometry is read.
    QCoreApplication::processEvents();
    // The newest line is in view: the bottom of the viewport shows it.
    const QPoint bottom(2, form.reLog->viewport()->height() - 2);
    const int shown = form.reLog->cursorForPosition(bottom).blockNumber();
    // Allows two lines of slack for a partly visible last line at the bottom edge.
    EXPECT_GE(shown, kLogViewMaxLines - 2);
}

TEST_F(LogTest, EachLineScrollsTheViewByOneLine)
{
    form.show();
    auto topLine = [&] { return form.reLog->cursorForPosition(QPoint(2, 2)).block().text(); };
    for (int i = 0; i < 300; ++i) form.AddLog(Normal, QStringLiteral("line %d"), {i});
    QCoreApplication::processEvents();
    // A reader who scrolled up sees the view move by one line per new line.
    form.reLog->verticalScrollBar()->setValue(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(topLine(), QStringLiteral("Device -------\tline 100"));
    form.AddLog(Normal, QStringLiteral("more"));
    QCoreApplication::processEvents();
    EXPECT_EQ(topLine(), QStringLiteral("Device -------\tline 101"));

    // The same once the view is full and drops a line for each new one.
    for (int i = 301; i < kLogViewMaxLines + 10; ++i)
        form.AddLog(Normal, QStringLiteral("line %d"), {i});
    form.reLog->verticalScrollBar()->setValue(100);
    QCoreApplication::processEvents();
    const QString before = topLine();
    // Takes the number after the last space; for "Device -------\tline 123" that is 123.
    const int number = before.section(QLatin1Char(' '), -1).toInt();
    form.AddLog(Normal, QStringLiteral("more"));
    QCoreApplication::processEvents();
    EXPECT_EQ(topLine(), QStringLiteral("Device -------\tline %1").arg(number + 1));
}

// Counts the lines the view receives, on the window thread.
struct ViewCounter {
    std::atomic<int> lines{0};
    explicit ViewCounter(TMainForm& form)
    {
        // The form's log view is the context, so the counter runs on the window thread. It is
        // atomic because the worker thread reads it. Only an increase matters, not the exact count
        // per line.
        QObject::connect(form.reLog->document(), &QTextDocument::contentsChanged, form.reLog,
                         [this] { lines.fetch_add(1); });
    }
};

TEST_F(LogTest, WorkerLinesAreHandedOverAndLoggedBeforeTheCallReturns)
{
    ViewCounter counter(form);
    TDevEntry device("4321", 0, FtdiDriver);
    constexpr int kLines = 300;
    std::atomic<bool> done{false};
    std::atomic<int> returnedEarly{0};
    std::thread worker([&] {
        for (int i = 0; i < kLines; ++i) {
            // The count is taken before the call, so a rise proves the view changed before the
            // call returned.
            const int before = counter.lines.load();
            // The three kinds of line rotate: a reader line with no device, a reader line in red
            // for device 12345, and a session line whose number is read from the record.
            if (i % 3 == 0)
                ReaderLog(scan, Normal, 0, Msg(kMsgSearchError), {i, 2, 131});
            else if (i % 3 == 1)
                ReaderLog(scan, Error, 12345, QStringLiteral("reader %d"), {i});
            else
                SessionLine(scan, *form.Hub, &device, Normal, Msg(kMsgPartOfParts), {i, 1, 8});
            // Synchronous: the view has the line when the call returns.
            if (counter.lines.load() <= before) returnedEarly.fetch_add(1);
        }
        done = true;
    });
    // The main thread waits here, and the worker's hand-overs are served during this wait; a
    // worker that never gets served ends the test after 60 seconds.
    const bool finished = WaitFor([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(returnedEarly.load(), 0);

    QTextBlock block = form.reLog->document()->firstBlock();
    for (int i = 0; i < kLines; ++i, block = block.next()) {
        ASSERT_TRUE(block.isValid()) << i;
        QString expected;
        if (i % 3 == 0)
            expected = QStringLiteral(
                "Device -------\t(% 6d)Error 2 of searching for new devices. "
                "Last response code of the device 131");
        else if (i % 3 == 1)
            expected = QStringLiteral("Device   12345\treader %d");
        else
            expected = QStringLiteral("Device    4321\t(% 6d)\tPart 1 of 8");
        EXPECT_EQ(block.text(), FormatLogText(expected, {i})) << i;
        // Only the lines logged as Error (i % 3 == 1) are red.
        EXPECT_EQ(LineColour(block), i % 3 == 1 ? QColor(255, 0, 0) : QColor(0, 0, 0)) << i;
    }
}

TEST_F(LogTest, HandOverIntoAFullViewIsServedLikeAnyOther)
{
    // Fills the view to its cap, so every line handed over afterwards also has to drop the oldest
    // one.
    for (int i = 0; i < kLogViewMaxLines; ++i) form.AddLog(Normal, QStringLiteral("old %d"), {i});
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < 100; ++i) ReaderLog(scan, Normal, 1, QStringLiteral("new %d"), {i});
        done = true;
    });
    const bool finished = WaitFor([&] { return done.load(); }, 60000);
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(form.reLog->document()->blockCount(), kLogViewMaxLines);
    EXPECT_EQ(LastLine(), QStringLiteral("Device       1\tnew 99"));
}

TEST_F(LogTest, HandOverOnTheWindowThreadLogsDirectly)
{
    // Called on the window thread itself, the line is logged at once without going through the
    // queue.
    ReaderLog(scan, Error, 77, QStringLiteral("direct %s"), {QStringLiteral("call")});
    EXPECT_EQ(LastLine(), QStringLiteral("Device      77\tdirect call"));
    // The record's number "-1" gives the prefix of device -1.
    TDevEntry device("-1", 0, VendorDriver);
    SessionLine(scan, *form.Hub, &device, Normal, QStringLiteral("writer"));
    EXPECT_EQ(LastLine(), QStringLiteral("Device      -1\twriter"));
    SessionLine(scan, *form.Hub, nullptr, Normal, QStringLiteral("no device"));
    EXPECT_EQ(LastLine(), QStringLiteral("Device -------\tno device"));
}

TEST(LogHandOver, AWorkerWhoseWindowIsGoneDropsTheLineAndGoesOn)
{
    TestWorkerHost host;
    TReadVersion scan(host, {});
    // The window is gone before the worker logs, so there is nothing to wait for.
    host.DestroyWindow();
    std::thread worker([&] { ReaderLog(scan, Normal, 0, QStringLiteral("nowhere")); });
    worker.join();  // returns: nobody to wait for
    // The line was dropped, not kept for later.
    EXPECT_TRUE(host.Lines.isEmpty());
}

TEST(LogHandOver, AWindowDestroyedBeforeServingReleasesTheWorker)
{
    TestWorkerHost host;
    TReadVersion scan(host, {});
    std::atomic<bool> done{false};
    std::thread worker([&] {
        ReaderLog(scan, Normal, 0, QStringLiteral("never shown"));
        done = true;
    });
    // No events are processed here: the line waits in the queue until the window goes.
    QDeadlineTimer deadline(20000);
    while (PendingWindowThreadCalls() == 0 && !deadline.hasExpired()) QThread::msleep(2);
    ASSERT_EQ(PendingWindowThreadCalls(), 1u);
    // Gives the worker time to return, so the check below shows it is really blocked.
    QThread::msleep(20);
    EXPECT_FALSE(done.load());  // really waiting
    // Destroying the window must release the waiting worker and empty the queue.
    host.DestroyWindow();
    worker.join();
    EXPECT_TRUE(done.load());
    EXPECT_EQ(PendingWindowThreadCalls(), 0u);
    // Processing events afterwards shows that the dropped call does not run late.
    QCoreApplication::processEvents();
    EXPECT_TRUE(host.Lines.isEmpty());
}
}  // namespace
