/*
 * Tests for the main window: its widget tree and parent links, design captions and fonts, the
 * start-up state of timers and flags, how controls stay anchored when the window is resized, and
 * how command-line flags are read. Each test builds its own TMainForm from an argument list,
 * usually empty. Tests that check geometry show the window first and poll with WaitFor, because
 * sizes are only applied once the window is shown and laid out.
 */
#include "app/MainForm.h"
#include "app/OpenDialog.h"
#include "tests/TestSupport.h"

#include <QFileDialog>
#include <QScrollBar>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
TEST(MainFormLayout, ComponentsCarryTheirNamesAndParents)
{
    TMainForm form({});
    const struct {
        const char* name;
        const char* parent;
    } expected[] = {
        {"gbFile", nullptr},        {"lblFileName", "gbFile"},    {"edFWFile", "gbFile"},
        {"btnFwOpen", "gbFile"},    {"btnFwLoad", "gbFile"},      {"lblFileDate", "gbFile"},
        {"lblFirmwDate", "gbFile"}, {"lblFileVersion", "gbFile"}, {"lblFileVer", "gbFile"},
        {"cbAutoWrite", "gbFile"},  {"cbStartApp", "gbFile"},     {"cbWritelogToFile", "gbFile"},
        {"Panel1", nullptr},        {"ScrollBox1", "Splitter1"},  {"DevPanel", nullptr},
        {"Splitter1", "Panel1"},    {"reLog", "Splitter1"}};
    // Entries with a null parent skip the parent check. DevPanel is one of these: as the content
    // widget of ScrollBox1, its parent is the scroll area's viewport and has no design name.
    for (const auto& e : expected) {
        QWidget* w = form.findChild<QWidget*>(QString::fromLatin1(e.name));
        ASSERT_NE(w, nullptr) << e.name;
        if (e.parent) {
            // Compares the object name of the direct parent widget, so a widget placed in a
            // container one level deeper fails the check.
            EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(e.parent)) << e.name;
        }
    }
    EXPECT_EQ(form.DevPanel, form.ScrollBox1->widget());
    ASSERT_NE(form.findChild<QTimer*>(QStringLiteral("DevTimer")), nullptr);
    ASSERT_NE(form.findChild<QTimer*>(QStringLiteral("RescanTimer")), nullptr);
    // The file dialog is made only while "..." shows it: its file-system model runs a thread.
    ASSERT_NE(form.OpenDialog1, nullptr);
    EXPECT_EQ(form.findChild<QFileDialog*>(), nullptr);
}

TEST(MainFormLayout, DesignCaptionsAndState)
{
    TMainForm form({});
    EXPECT_EQ(form.windowTitle(), QString::fromUtf16(u"Обновление прошивки Геотровикс"));
    EXPECT_EQ(form.gbFile->title(), QString::fromUtf16(u"Файл прошивки"));
    EXPECT_EQ(form.lblFileName->text(), QString::fromUtf16(u"Файл:"));
    EXPECT_EQ(form.btnFwLoad->text(), QString::fromUtf16(u"Прочитать"));
    EXPECT_EQ(form.btnFwOpen->text(), QStringLiteral("..."));
    EXPECT_EQ(form.btnFwOpen->toolTip(), QString::fromUtf16(u"Открыть файл прошивки"));
    EXPECT_EQ(form.lblFileDate->text(), QString::fromUtf16(u"Дата создания:"));
    EXPECT_EQ(form.lblFileVersion->text(), QString::fromUtf16(u"Версия прошивки:"));
    EXPECT_EQ(form.lblFirmwDate->text(), QString::fromUtf16(u"Неизвестна"));
    EXPECT_EQ(form.lblFileVer->text(), QString::fromUtf16(u"Неизвестна"));
    EXPECT_EQ(form.cbAutoWrite->text(), QString::fromUtf16(u"Прошивать автоматически"));
    EXPECT_EQ(form.cbStartApp->text(), QString::fromUtf16(u"Запускать приложение"));
    EXPECT_EQ(form.cbWritelogToFile->text(), QString::fromUtf16(u"Записывать лог в файл"));
    // All three options start unchecked, so a single OR can check them together.
    EXPECT_FALSE(form.cbAutoWrite->isChecked() || form.cbStartApp->isChecked() ||
                 form.cbWritelogToFile->isChecked());
    EXPECT_TRUE(form.edFWFile->isEditable());
    EXPECT_EQ(form.edFWFile->completer(), nullptr);
    EXPECT_FALSE(form.reLog->isReadOnly());
    // The vertical alignment bits are masked out, so only the horizontal alignment is compared.
    EXPECT_EQ(form.lblFileVersion->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);

    // DevTimer runs every 100 ms from construction. RescanTimer has a 3000 ms interval but stays
    // stopped until something starts it.
    EXPECT_EQ(form.DevTimer->interval(), 100);
    EXPECT_TRUE(form.DevTimer->isActive());
    EXPECT_EQ(form.RescanTimer->interval(), 3000);
    EXPECT_FALSE(form.RescanTimer->isActive());
    EXPECT_EQ(
        form.OpenDialog1->nameFilters(),
        QStringList({QStringLiteral("Encode Raw binary (*.eraw)"),
                     QStringLiteral("Raw binary (*.raw)"), QStringLiteral("Any files (*.*)")}));

    EXPECT_TRUE(form.Hub->DeviceList.empty());
    EXPECT_TRUE(form.ExeDirectory.isEmpty());
    EXPECT_FALSE(form.ExternalFirmwareAllowed || form.FirmwareFromResource ||
                 form.SkipCompatibilityCheck);
    EXPECT_EQ(form.LoadedFirmware.Number, 0);
}

TEST(MainFormLayout, FontsAreThePixelSizesOfTheDesign)
{
    TMainForm form({});
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.lblFileName->font().pixelSize(), 16);
    EXPECT_EQ(form.lblFirmwDate->font().pixelSize(), 13);
    EXPECT_TRUE(form.lblFirmwDate->font().bold());
    EXPECT_TRUE(form.lblFileVer->font().bold());
    EXPECT_EQ(form.cbWritelogToFile->font().pixelSize(), 13);
    EXPECT_EQ(form.reLog->font().pixelSize(), 11);
}

TEST(MainFormLayout, ResizingKeepsTheAnchoringAndTheMinimumWidth)
{
    TMainForm form({});
    form.show();
    form.resize(800, 500);
    // The group box keeps a 3-pixel margin on each side, so at a window width of 800 it becomes
    // 794 wide. The test polls because the new size arrives through layout events.
    ASSERT_TRUE(WaitFor([&] { return form.gbFile->width() == 800 - 6; }));
    // grow is how far the group box stretched beyond its design width of 658. At width 800 it is
    // 794 - 658 = 136, which puts btnFwOpen at x = 543 + 136 = 679.
    const int grow = form.gbFile->width() - 658;
    EXPECT_EQ(form.gbFile->geometry(), QRect(3, 3, 794, 110));
    // Right-anchored controls move with the right edge, the file box stretches.
    EXPECT_EQ(form.btnFwOpen->geometry(), QRect(543 + grow, 34, 25, 25));
    EXPECT_EQ(form.btnFwLoad->geometry(), QRect(573 + grow, 34, 75, 25));
    // Right-aligned labels may have grown to the left to fit their text; their right edge holds.
    EXPECT_EQ(form.lblFileVer->geometry().right(), 571 + 77 - 1 + grow);
    EXPECT_EQ(form.lblFileVersion->geometry().right(), 413 + 134 - 1 + grow);
    EXPECT_EQ(form.lblFileVersion->y(), 63);
    EXPECT_EQ(form.cbWritelogToFile->geometry(), QRect(421 + grow, 88, 219, 17));
    EXPECT_EQ(form.edFWFile->geometry(), QRect(58, 36, 478 + grow, 21));
    // Left-anchored ones stay.
    EXPECT_EQ(form.lblFileName->pos(), QPoint(8, 34));
    // Only the position of lblFileName is fixed, because its width may grow to fit its text.
    EXPECT_GE(form.lblFileName->width(), form.lblFileName->sizeHint().width());
    EXPECT_EQ(form.cbStartApp->geometry(), QRect(208, 87, 207, 17));
    // The device area lies below the group and the log keeps its height.
    EXPECT_EQ(form.Panel1->y(), 116);
    EXPECT_EQ(form.reLog->height(), kDesignLogHeight);

    form.resize(500, 500);
    // Qt limits resize() to the minimum size, so asking for 500 leaves the window at
    // kMinimumWindowWidth.
    ASSERT_TRUE(WaitFor([&] { return form.width() == kMinimumWindowWidth; }));
    EXPECT_EQ(form.minimumWidth(), kMinimumWindowWidth);
}

TEST(MainFormLayout, DevPanelScrollsWhenItsMinimumHeightDoesNotFit)
{
    TMainForm form({});
    form.DevTimer->stop();  // a scan finding no device would set the height back to 90
    form.show();
    form.DevPanel->setMinimumHeight(288);  // three device panels
    form.resize(700, 300);
    // The viewport becomes shorter than the panel's 288-pixel minimum height, so the vertical
    // scroll bar gets a nonzero range.
    ASSERT_TRUE(WaitFor([&] { return form.ScrollBox1->viewport()->height() < 288; }));
    ASSERT_TRUE(WaitFor([&] { return form.ScrollBox1->verticalScrollBar()->maximum() > 0; }));
}

TEST(MainFormCommandLine, FlagsAndFileComeFromTheArguments)
{
    // A slash prefix and a dash prefix are both accepted, and the flags are matched regardless of
    // case in this test's spelling.
    TMainForm form({QStringLiteral("/ExternFirmware"), QStringLiteral("-dontcheckcpbl")});
    EXPECT_TRUE(form.ExternalFirmwareAllowed);
    EXPECT_TRUE(form.SkipCompatibilityCheck);
    // No file path is among the arguments, so the firmware file box stays empty.
    EXPECT_TRUE(form.edFWFile->currentText().isEmpty());
}
}  // namespace
