// Choosing and loading the firmware image through the window: Read, "...", the recent files and
// the hand-over that write sessions use from their own threads.

#include "app/ErrorDisplay.h"
#include "core/Language.h"
#include "core/LoaderError.h"
#include "app/MainForm.h"
#include "app/OpenDialog.h"
#include "platform/SystemThreads.h"
#include "devices/WorkerHost.h"
#include "firmware/ImagePacking.h"
#include "tests/TestSupport.h"
#include "tests/WindowTestSupport.h"
#include "tests/WorkerTestHost.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <thread>

namespace {
// Each test builds its own window through Open. The interface language is switched to English so
// that log lines compare as English text, and the earlier language is restored after the window is
// destroyed.
class FirmwareSelection : public testing::Test {
protected:
    // Holds the image files each test writes; the folder and its files go away with the fixture.
    QTemporaryDir dir;
    // Created only by Open, so a test can write its image files before the window exists.
    std::unique_ptr<TMainForm> form;
    // Captured when the fixture is constructed, before SetUp switches to English, so TearDown can
    // put back whatever language was current.
    int savedLanguage = CurrentLanguage;

    // The arguments go straight to the window. The external-file tests pass "externfirmware" so
    // that Read takes the file named in the box, while an empty list makes Read load the embedded
    // image.
    void Open(const QStringList& args) { form = std::make_unique<TMainForm>(args); }
    // Runs body on a worker of the window and waits (serving the window thread) until it ends.
    bool RunWorker(std::function<void(FunctionWorker&)> body)
    {
        // The worker is tied to the window's Hub, the same Hub that LoadFirmwareThroughWindow is
        // given to hand its load over.
        FunctionWorker worker(form->Hub, std::move(body));
        worker.start();
        // WaitFor keeps serving this thread's events while it polls. Without that, work the worker
        // hands to the window thread would never run, and the worker would not finish.
        return WaitFor([&] { return worker.isFinished(); });
    }
    void SetUp() override { CurrentLanguage = kLanguageEnglish; }
    void TearDown() override
    {
        // The window is destroyed before the language is restored.
        form.reset();
        CurrentLanguage = savedLanguage;
    }
    // Writes the bytes unchanged into the temporary folder. A failed open is recorded as a test
    // failure, but the path is still returned.
    QString WriteImage(const QString& name, const std::vector<uint8_t>& image)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
        return path;
    }
    // Packs a placeholder payload of the given size with this version and date. A null date packs
    // the image without one. The dotted default date is later logged with dashes, so "01.02.2020
    // 03:04:05" appears as "01-02-2020 03:04:05".
    QString Image(const QString& name, const char* version = "GXLV-9.10",
                  const char* date = "01.02.2020 03:04:05", size_t payload = 4096)
    {
        return WriteImage(
            name, PackFirmwareImage(PlaceholderPayload(payload), version,
                                    date ? std::optional<std::string_view>(date) : std::nullopt));
    }
    // The leading :: picks the shared free helper rather than this member of the same name.
    QStringList LogLines() const { return ::LogLines(*form); }
    // Every expected log line carries this prefix and a tab before its message.
    static QString Line(const QString& text) { return QStringLiteral("Device -------\t") + text; }
    // Lists the recent-file entries in their order, with the newest first.
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < form->edFWFile->count(); ++i) items << form->edFWFile->itemText(i);
        return items;
    }
};

TEST_F(FirmwareSelection, EmbeddedImageLoadsShowsAndLogsItsVersionAndDate)
{
    // No arguments, so Read takes the image built into the program; the version and date below
    // come from that image.
    Open({});
    form->btnFwLoadClick();
    EXPECT_EQ(LogLines(),
              QStringList({Line(QStringLiteral("Firmware is loaded from resources")),
                           Line(QStringLiteral("Firmware version \"GXST-1.44\"")),
                           Line(QStringLiteral("Date of compilation \"27-07-2015 11:24:18\""))}));
    EXPECT_EQ(form->lblFileVer->text(), QStringLiteral("GXST-1.44"));
    EXPECT_EQ(form->lblFirmwDate->text(), QStringLiteral("27-07-2015 11:24:18"));
    EXPECT_TRUE(form->FirmwareFromResource);
    EXPECT_EQ(form->LoadedFirmware.Name, "GXST");
    EXPECT_EQ(form->edFWFile->count(), 0);  // an embedded load adds no recent file
}

TEST_F(FirmwareSelection, ExternalFileIsLoggedWithItsPathAndJoinsTheRecentFilesOnce)
{
    const QString path = Image(QStringLiteral("fw.eraw"));
    // "externfirmware" makes Read use the path typed into the box.
    Open({QStringLiteral("externfirmware")});
    form->edFWFile->setEditText(path);
    form->btnFwLoadClick();
    EXPECT_EQ(LogLines(),
              QStringList({Line(QStringLiteral("Firmware is loaded from a file \"") + path + '"'),
                           Line(QStringLiteral("Firmware version \"GXLV-9.10\"")),
                           Line(QStringLiteral("Date of compilation \"01-02-2020 03:04:05\""))}));
    EXPECT_FALSE(form->FirmwareFromResource);
    EXPECT_EQ(Items(), QStringList({path}));
    // Loading the same path a second time leaves a single entry.
    form->btnFwLoadClick();
    EXPECT_EQ(Items(), QStringList({path}));

    // The same file named with other letter case is another entry (and here another file).
    const QString upper = Image(QStringLiteral("FW.eraw"));
    form->edFWFile->setEditText(upper);
    form->btnFwLoadClick();
    // The newest load goes to the front of the list.
    EXPECT_EQ(Items(), QStringList({upper, path}));
    EXPECT_EQ(form->edFWFile->currentText(), upper);

    // Picking an entry only puts it into the text.
    const int lines = LogLines().size();
    form->edFWFile->setCurrentIndex(1);
    EXPECT_EQ(form->edFWFile->currentText(), path);
    // An unchanged log length shows that picking the entry did not load anything.
    EXPECT_EQ(LogLines().size(), lines);
}

// Each case starts from a cleared log. None of them loads, so the version label keeps its starting
// text and no recent file is added.
TEST_F(FirmwareSelection, FailuresLogTheirLinesAndLeaveTheLabels)
{
    Open({QStringLiteral("externfirmware")});
    const QString broken = dir.filePath(QStringLiteral("broken.raw"));
    std::vector<uint8_t> image =
        PackFirmwareImage(PlaceholderPayload(64), "GXLV-9.10", std::nullopt);
    image[10] ^= 1;  // inside the checksummed header
    WriteImage(QStringLiteral("broken.raw"), image);
    // Exists, but cannot be opened for reading: a socket.
    QLocalServer socket;
    // listen creates the socket file at that path, and it lasts as long as the server object.
    ASSERT_TRUE(socket.listen(dir.filePath(QStringLiteral("held.eraw"))));

    // A path to type into the box, and the exact log lines expected from Read.
    struct Case {
        QString path;
        QStringList lines;
    } cases[] = {
        {QString(),
         {Line(QStringLiteral("Firmware loading: File  not found")),
          Line(QStringLiteral("Firmware loading error"))}},
        {dir.filePath(QStringLiteral("missing.eraw")),
         {Line(QStringLiteral("Firmware loading: File %1 not found")
                   .arg(dir.filePath(QStringLiteral("missing.eraw")))),
          Line(QStringLiteral("Firmware loading error"))}},
        {broken,
         {Line(QStringLiteral("Firmware CRC error")),
          Line(QStringLiteral("Firmware loading error"))}},
        {dir.filePath(QStringLiteral("held.eraw")),
         {Line(QStringLiteral("Firmware loading error"))}},
    };
    // In the first case the name is empty, which is why its message shows two spaces. The socket
    // case logs only the general error line, with no reason before it.
    for (const Case& c : cases) {
        form->reLog->clear();
        form->edFWFile->setEditText(c.path);
        form->btnFwLoadClick();
        // Streaming the path makes a failure name its case.
        EXPECT_EQ(LogLines(), c.lines) << c.path.toStdString();
        EXPECT_EQ(form->lblFileVer->text(), QString::fromUtf16(u"Неизвестна"));
        EXPECT_EQ(form->edFWFile->count(), 0);
    }
}

TEST_F(FirmwareSelection, AnUndecodableDateStillLoadsWithUnknownDate)
{
    // 31 February is not a real date, so the date cannot be decoded, yet the image is still meant
    // to load.
    const QString path = Image(QStringLiteral("d.eraw"), "GXLV-9.10", "31.02.2020 00:00:00");
    Open({QStringLiteral("externfirmware")});
    form->edFWFile->setEditText(path);
    form->btnFwLoadClick();
    const QStringList lines = LogLines();
    // Four lines: the decoding error first, then the source, version and date lines of a normal
    // load.
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[0], Line(QStringLiteral("Compilation time decoding error")));
    EXPECT_EQ(lines[3], Line(QStringLiteral("Date of compilation \"unknown\"")));
    EXPECT_EQ(form->lblFirmwDate->text(), QStringLiteral("unknown"));
}

TEST_F(FirmwareSelection, OpenDialogLoadsTheChosenFileAtOnce)
{
    const QString path = Image(QStringLiteral("chosen.eraw"));
    Open({QStringLiteral("externfirmware")});
    // The dialog is modal, so btnFwOpenClick blocks in the dialog's own event loop. A zero-delay
    // timer queued beforehand runs inside that loop and drives the dialog.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->selectedNameFilter(), QStringLiteral("Encode Raw binary (*.eraw)"));
        dialog->selectFile(path);
        // accept is invoked through the meta-object system, just as the OK button would trigger
        // it.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    form->btnFwOpenClick();
    // The chosen file is loaded at once, with no Read click, and joins the recent files.
    EXPECT_EQ(form->edFWFile->currentText(), path);
    EXPECT_EQ(Items(), QStringList({path}));
    EXPECT_EQ(form->lblFileVer->text(), QStringLiteral("GXLV-9.10"));

    // Cancelled: nothing happens.
    const int lines = LogLines().size();
    // Closing the dialog counts as cancelling it, so no log line may appear.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    form->btnFwOpenClick();
    EXPECT_EQ(LogLines().size(), lines);
}

// A file dialog's file-system model runs a thread of its own. The dialog exists only while it is
// shown, and when it is gone its thread has ended too, system thread and all: nothing of it is
// left running (to be cut off by the program's end).
TEST(OpenDialog, LeavesNoThreadOfItsOwnBehind)
{
    // A parent exists so that findChild can check afterwards that no dialog object is left under
    // it.
    QWidget parent;
    TOpenDialog dialog(&parent, {QStringLiteral("Any files (*.*)")});
    // A sanitizer's run time starts a thread of its own with the process's first other thread:
    // started here, it is not taken for the dialog's.
    std::thread([] {}).join();
    // System thread ids are taken before the dialog is shown. They are compared as sorted lists,
    // so any thread added or lost fails the test whatever the order.
    std::vector<uint64_t> before = SystemThreadIds();
    QTimer::singleShot(0, [] {
        auto* shown = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown->objectName(), QStringLiteral("OpenDialog1"));
        shown->close();
    });
    // A closed dialog makes Execute return an empty path.
    EXPECT_TRUE(dialog.Execute(QString()).isEmpty());
    EXPECT_EQ(parent.findChild<QFileDialog*>(), nullptr);
    std::vector<uint64_t> after = SystemThreadIds();
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(after, before);
}

TEST_F(FirmwareSelection, OversizedBlockRaisesOnReadButIsAFailedLoadForAWorker)
{
    // No date, and a payload far larger than the other images.
    const QString path = Image(QStringLiteral("big.eraw"), "GXLV-9.10", nullptr, 2097153);
    Open({QStringLiteral("externfirmware")});
    form->edFWFile->setEditText(path);
    // Through Read, the error leaves btnFwLoadClick as a LoaderError; ADD_FAILURE marks the case
    // where nothing was thrown.
    try {
        form->btnFwLoadClick();
        ADD_FAILURE() << "no error raised";
    } catch (const LoaderError& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Firmware block size is too big"));
    }

    // Any error display during the worker run is counted instead of shown. The previous display
    // function is put back afterwards.
    int shown = 0;
    const ErrorDisplayFunction previous =
        SetErrorDisplay([&](const QString&, const QString&) { ++shown; });
    bool loaded = true;
    EXPECT_TRUE(RunWorker([&](FunctionWorker& worker) {
        TFirmwareBlockList blocks;
        TFirmwareVersion version;
        // The same oversized file loaded through a worker comes back as false, with no error
        // shown.
        loaded = LoadFirmwareThroughWindow(worker, *form->Hub, blocks, version);
    }));
    SetErrorDisplay(previous);
    EXPECT_FALSE(loaded);
    EXPECT_EQ(shown, 0);
}

TEST_F(FirmwareSelection, WorkerLoadRunsOnTheWindowThreadAndFillsItsOwnList)
{
    const QString path = Image(QStringLiteral("typed.eraw"));
    Open({QStringLiteral("externfirmware")});
    form->edFWFile->setEditText(path);  // typed, never Read
    // onWindowThread starts as true, so the test fails if the body never sets it.
    bool loaded = false, onWindowThread = true;
    size_t blocks = 0;
    TFirmwareVersion version;
    EXPECT_TRUE(RunWorker([&](FunctionWorker& worker) {
        TFirmwareBlockList list;
        loaded = LoadFirmwareThroughWindow(worker, *form->Hub, list, version);
        blocks = list.size();
        if (!list.empty()) {
            EXPECT_EQ(list[0]->FlashAddress, -1);
        }
        // The body itself runs on the worker's thread, not the window's.
        onWindowThread = QThread::currentThread() == form->thread();
    }));
    EXPECT_TRUE(loaded);
    EXPECT_FALSE(onWindowThread);
    EXPECT_EQ(blocks, 1u);
    // The image's version text "GXLV-9.10" is expected to come back as the number 910.
    EXPECT_EQ(version.Number, 910);
    EXPECT_EQ(form->lblFileVer->text(), QStringLiteral("GXLV-9.10"));
    EXPECT_EQ(form->edFWFile->count(), 0);  // a session's load adds no recent file
}
}  // namespace
