/*
 * Tests the per-device panels the main window builds when its hub signals a device: captions,
 * geometry, status colours, stacking and teardown. The fixture builds a TMainForm, stops its
 * device timer and sizes the device area to the design width. AddDevice puts a record in the hub's
 * list and then emits deviceAdded. RemoveDevice emits deviceRemoved and then erases the record.
 * Each test reaches a panel through PanelOf and inspects its widgets. Parameterised suites repeat
 * tests across both languages, several device-area widths and every status kind.
 */
#include "core/Language.h"
#include "app/MainForm.h"
#include "app/DevicePanel.h"
#include "tests/TestSupport.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {
class DevicePanel : public testing::Test {
protected:
    // A fresh form is built for each test, so panels and hub state never carry over from one test
    // to the next.
    TMainForm form{{}};

    // The device area as designed; a hidden window has not laid it out yet. The devices here are
    // made by hand: no scan may reconcile them away (it would find none).
    void SetUp() override
    {
        // This has to happen before any AddDevice, because the devices made here exist only in the
        // hub's list.
        form.DevTimer->stop();
        form.DevPanel->resize(kDesignClientWidth, 300);
    }
    // Language tests set the process-wide CurrentLanguage, so the next test starts on Russian
    // whatever ran before.
    void TearDown() override { CurrentLanguage = kLanguageRussian; }

    // A device as a pass hands it over: joins the hub's list, then the window builds its panel.
    TDevEntry& AddDevice(const char* serial, bool inBootloader, const char* firmware = "GXST-1.44",
                         const char* bootloader = "GXBL-2.05b")
    {
        // The serial is given as text; every hand-made device gets device code 0xFFFF and the FTDI
        // driver.
        auto record = std::make_unique<TDevEntry>(serial, 0xFFFF, FtdiDriver);
        record->InBootloader = inBootloader;
        ParseVersion(record->FirmwareVersion, firmware);
        ParseVersion(record->BootloaderVersion, bootloader);
        form.Hub->DeviceList.push_back(std::move(record));
        // The reference is taken after push_back because the unique_ptr keeps the entry's address
        // fixed even if the vector reallocates.
        TDevEntry& added = *form.Hub->DeviceList.back();
        emit form.Hub->deviceAdded(&added);
        return added;
    }
    // A device as the hub takes it away: the window is told, then the record goes.
    void RemoveDevice(const TDevEntry* device)
    {
        // The signal takes a non-const pointer. The next line names the global ::RemoveDevice,
        // since an unqualified call would find this member of the same name.
        emit form.Hub->deviceRemoved(const_cast<TDevEntry*>(device));
        ::RemoveDevice(form.Hub->DeviceList, device);
    }
    // There is no null check, so callers must know the device has a panel. Tests that may lack one
    // check form.PanelOf first.
    TFWLoaderDevGroup& PanelOf(const TDevEntry& device) const { return *form.PanelOf(&device); }

    // This reads the colour of the label's current palette group; the StatusColour test checks the
    // Inactive group separately.
    static QColor TextColour(const TFWLoaderDevGroup& panel)
    {
        return panel.StatusLabel->palette().color(QPalette::WindowText);
    }
    static QColor SystemTextColour() { return QApplication::palette().color(QPalette::WindowText); }
};

// Each TEST_P of this suite runs once per language value listed in INSTANTIATE_TEST_SUITE_P below.
class DevicePanelLanguage : public DevicePanel, public testing::WithParamInterface<int> {};

TEST_P(DevicePanelLanguage, ShowsTheDeviceValuesUnderCatalogueCaptions)
{
    CurrentLanguage = GetParam();
    // text(n) is catalogue message n in the language just set for this run.
    const auto text = [](int n) { return MessageText(CurrentLanguage, n); };
    TDevEntry& device = AddDevice("42", true);
    ASSERT_NE(form.PanelOf(&device), nullptr);
    const TFWLoaderDevGroup& panel = PanelOf(device);

    // "Device" and the serial with nothing between them.
    EXPECT_EQ(panel.Box->title(), GetParam() == kLanguageRussian ? QString::fromUtf16(u"Прибор42")
                                                                 : QStringLiteral("Device42"));
    EXPECT_EQ(panel.SerialCaption->text(), text(45));
    EXPECT_EQ(panel.SerialValue->text(), QStringLiteral("42"));
    EXPECT_EQ(panel.FirmwareCaption->text(), text(46));
    EXPECT_EQ(panel.FirmwareValue->text(), QStringLiteral("GXST-1.44"));
    EXPECT_EQ(panel.BootCaption->text(), text(47));
    EXPECT_EQ(panel.BootValue->text(), QStringLiteral("GXBL-2.05b"));
    EXPECT_EQ(panel.StatusLabel->text(), text(7));
    EXPECT_EQ(panel.UpdateButton->text(), text(48));
    // A device in its bootloader can be written at once.
    EXPECT_TRUE(panel.UpdateButton->isEnabled());
    EXPECT_EQ(panel.Progress->minimum(), 0);
    EXPECT_EQ(panel.Progress->maximum(), 100);
    EXPECT_EQ(panel.Progress->value(), 0);

    EXPECT_EQ(panel.Box->parentWidget(), form.DevPanel);
    // A sample from the first row to the last must be parented to the box, not to the device area.
    QWidget* const children[] = {panel.SerialCaption, panel.BootValue, panel.StatusLabel,
                                 panel.UpdateButton, panel.Progress};
    for (QWidget* child : children) EXPECT_EQ(child->parentWidget(), panel.Box.data());
}

TEST_P(DevicePanelLanguage, CaptionsEndBeforeTheirValues)
{
    // The values sit at fixed places: a face wider than the design's runs the captions into them.
    CurrentLanguage = GetParam();
    // The largest int32 serial, ten digits, is the widest serial value text.
    TDevEntry& device = AddDevice("2147483647", true);
    ASSERT_NE(form.PanelOf(&device), nullptr);
    const TFWLoaderDevGroup& panel = PanelOf(device);
    const std::pair<QLabel*, QLabel*> pairs[] = {{panel.SerialCaption, panel.SerialValue},
                                                 {panel.FirmwareCaption, panel.FirmwareValue},
                                                 {panel.BootCaption, panel.BootValue}};
    for (const auto& [caption, value] : pairs) {
        // Where the caption's text ends is its left edge plus the text's advance; it must not pass
        // the value's left edge.
        const int textEnd =
            caption->x() + caption->fontMetrics().horizontalAdvance(caption->text());
        EXPECT_LE(textEnd, value->x()) << caption->text().toStdString() << " (font "
                                       << caption->fontInfo().family().toStdString() << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DevicePanelLanguage,
                         testing::Values(kLanguageRussian, kLanguageEnglish));

TEST_F(DevicePanel, ApplicationModeDeviceHasNoBootloaderValueAndADisabledButton)
{
    // The serial "007" shows as "7" in the title. The firmware text "Unknown" is expected to show
    // as "Empty".
    TDevEntry& device = AddDevice("007", false, "Unknown");
    EXPECT_EQ(PanelOf(device).Box->title(), MessageText(CurrentLanguage, 44) + QStringLiteral("7"));
    EXPECT_EQ(PanelOf(device).FirmwareValue->text(), QStringLiteral("Empty"));
    EXPECT_TRUE(PanelOf(device).BootValue->text().isEmpty());
    EXPECT_FALSE(PanelOf(device).UpdateButton->isEnabled());
}

TEST_F(DevicePanel, NewPanelSaysConnectedInBoldTwelvePointInTheUsualColour)
{
    const TFWLoaderDevGroup& panel = PanelOf(AddDevice("1", true));
    EXPECT_EQ(panel.StatusLabel->text(), MessageText(CurrentLanguage, 7));
    EXPECT_TRUE(panel.StatusLabel->font().bold());
    EXPECT_EQ(panel.StatusLabel->font().pointSize(), 12);
    EXPECT_EQ(panel.StatusLabel->alignment(), Qt::AlignCenter);
    EXPECT_EQ(TextColour(panel), SystemTextColour());
}

TEST_F(DevicePanel, ControlsSitWhereTheDesignPutsThem)
{
    const TFWLoaderDevGroup& panel = PanelOf(AddDevice("1", true));
    // The box is 6 pixels narrower than the device area, 3 on each side, so width 658 matches a
    // design width of 664.
    EXPECT_EQ(panel.Box->geometry(), QRect(3, 3, 658, 90));
    EXPECT_EQ(panel.Progress->geometry(), QRect(5, 65, 648, 20));
    EXPECT_EQ(panel.UpdateButton->geometry(), QRect(554, 37, 100, 25));
    // The button ends one pixel right of the progress bar; the status line ends before it.
    EXPECT_EQ(panel.UpdateButton->geometry().right(), panel.Progress->geometry().right() + 1);
    // The status line runs from x 5 to 4 pixels before the button's left edge: width 554 − 4 − 5 =
    // 545.
    EXPECT_EQ(panel.StatusLabel->geometry(), QRect(5, 38, 554 - 4 - 5, 20));

    const struct {
        const QLabel* label;
        QPoint pos;
        int height, points;
        bool bold;
    } labels[] = {{panel.SerialCaption, {4, 16}, 19, 12, false},
                  {panel.SerialValue, {138, 19}, 16, 10, true},
                  {panel.FirmwareCaption, {209, 16}, 19, 12, false},
                  {panel.FirmwareValue, {347, 19}, 16, 10, true},
                  {panel.BootCaption, {429, 16}, 19, 12, false},
                  {panel.BootValue, {429 + 146, 19}, 16, 10, true}};
    for (const auto& l : labels) {
        EXPECT_EQ(l.label->pos(), l.pos) << l.label->text().toStdString();
        EXPECT_EQ(l.label->height(), l.height);
        EXPECT_EQ(l.label->font().pointSize(), l.points);
        EXPECT_EQ(l.label->font().bold(), l.bold);
        EXPECT_EQ(l.label->font().family(), form.font().family());
        EXPECT_GE(l.label->width(), l.label->sizeHint().width());  // sized to its text
    }
    // The button is checked in pixels because it keeps the window's font, unlike the labels in
    // points.
    EXPECT_EQ(panel.UpdateButton->font().pixelSize(), 11);  // the window's font
}

struct BootColumn {
    int devPanelWidth, caption, value;
};
class BootloaderColumn : public DevicePanel, public testing::WithParamInterface<BootColumn> {};

// The bootloader captions start 235 pixels left of the device area's right edge, but never
// over the firmware captions.
TEST_P(BootloaderColumn, FollowsTheDeviceAreaWidthWithAFloor)
{
    // The area is resized before the device is added, so the panel is built at this width.
    form.DevPanel->resize(GetParam().devPanelWidth, 300);
    const TFWLoaderDevGroup& panel = PanelOf(AddDevice("1", true));
    EXPECT_EQ(panel.BootCaption->x(), GetParam().caption);
    EXPECT_EQ(panel.BootValue->x(), GetParam().value);
}

// Caption x is width − 235 with a floor of 423: 800 → 565, 664 → 429, while 658 (which also gives
// 423), 657 and 600 → 423. The value is always caption + 146.
INSTANTIATE_TEST_SUITE_P(Widths, BootloaderColumn,
                         testing::Values(BootColumn{600, 423, 569}, BootColumn{657, 423, 569},
                                         BootColumn{658, 423, 569}, BootColumn{664, 429, 575},
                                         BootColumn{800, 565, 711}));

TEST_F(DevicePanel, WideningTheWindowKeepsTheRightHandControlsAnchored)
{
    // The form is shown so a real layout runs; widths read before this are only the designed ones.
    form.show();
    ASSERT_TRUE(WaitFor([&] { return form.DevPanel->width() > 0; }));
    const int before = form.DevPanel->width();
    const TFWLoaderDevGroup& panel = PanelOf(AddDevice("1", true));
    ASSERT_TRUE(WaitFor([&] { return panel.Box->width() == before - 6; }));
    const QRect caption = panel.BootCaption->geometry();
    const QRect button = panel.UpdateButton->geometry();
    const QRect status = panel.StatusLabel->geometry();
    const QRect serial = panel.SerialValue->geometry();

    // After 100 more pixels the right-anchored controls shift by 100, the status line grows by 100
    // and the serial value stays put.
    form.resize(form.width() + 100, form.height());
    ASSERT_TRUE(WaitFor([&] { return panel.Box->width() == before + 100 - 6; }));
    EXPECT_EQ(panel.BootCaption->geometry(), caption.translated(100, 0));
    EXPECT_EQ(panel.UpdateButton->geometry(), button.translated(100, 0));
    EXPECT_EQ(panel.StatusLabel->geometry(), status.adjusted(0, 0, 100, 0));
    EXPECT_EQ(panel.SerialValue->geometry(), serial);
    EXPECT_EQ(panel.Progress->width(), panel.Box->width() - 10);
    // The bar stays 5 pixels above the 90-pixel box's bottom: 90 − 5 − 20 = 65, as in the designed
    // layout.
    EXPECT_EQ(panel.Progress->y(), 90 - 5 - 20);
    EXPECT_EQ(panel.UpdateButton->geometry().right(), panel.Progress->geometry().right() + 1);
}

TEST_F(DevicePanel, PanelsStackInCreationOrder)
{
    // Braced initialisers evaluate left to right, so the three devices are added in this order.
    TDevEntry* devices[] = {&AddDevice("11", true), &AddDevice("22", false),
                            &AddDevice("33", true)};
    const auto expectStack = [&](const char* when) {
        for (int i = 0; i < 3; ++i) {
            // The requested tops are 80, 160 and 240, while the boxes actually sit at 3, 99 and
            // 195 (3 + 96 × i).
            EXPECT_EQ(PanelOf(*devices[i]).RequestedTop, 80 * (i + 1)) << when;
            EXPECT_EQ(PanelOf(*devices[i]).Box->geometry(),
                      QRect(3, 3 + 96 * i, form.DevPanel->width() - 6, 90))
                << when;
        }
    };
    expectStack("as built");
    form.show();
    // 800 pixels tall leaves room for all three boxes at once.
    form.resize(kDesignClientWidth, 800);  // room for three boxes
    ASSERT_TRUE(WaitFor([&] { return form.DevPanel->height() >= 3 * 96; }));
    expectStack("once laid out");

    // A box that goes leaves no gap.
    RemoveDevice(devices[0]);
    EXPECT_TRUE(WaitFor(
        [&] { return PanelOf(*devices[1]).Box->y() == 3 && PanelOf(*devices[2]).Box->y() == 99; }));
    // A new one goes below the remaining ones, whatever its top.
    TDevEntry& added = AddDevice("44", true);
    // 240 = 80 × 3 counts the two panels left plus this one; the box still goes to 195 = 3 + 96 ×
    // 2.
    EXPECT_EQ(PanelOf(added).RequestedTop, 240);
    EXPECT_TRUE(WaitFor([&] { return PanelOf(added).Box->y() == 195; }));
}

struct StatusCase {
    int kind;
    QColor colour;  // invalid: the system's text colour
};
class StatusColour : public DevicePanel, public testing::WithParamInterface<StatusCase> {};

TEST_P(StatusColour, FollowsTheKind)
{
    TDevEntry& device = AddDevice("5", true);
    // From a coloured status back to the kind's own colour.
    form.ShowDeviceStatus(&device, QStringLiteral("first"), GetParam().kind == 1 ? 2 : 1);
    form.ShowDeviceStatus(&device, QStringLiteral("status text"), GetParam().kind);
    EXPECT_EQ(PanelOf(device).StatusLabel->text(), QStringLiteral("status text"));
    const QColor expected = GetParam().colour.isValid() ? GetParam().colour : SystemTextColour();
    EXPECT_EQ(TextColour(PanelOf(device)), expected);
    // The Inactive group is checked too, so the colour holds when the window is not focused.
    EXPECT_EQ(
        PanelOf(device).StatusLabel->palette().color(QPalette::Inactive, QPalette::WindowText),
        expected);
}

// Kind 1 is red, kind 2 green; 0, 3 and −1 all fall back to the system text colour.
INSTANTIATE_TEST_SUITE_P(Kinds, StatusColour,
                         testing::Values(StatusCase{0, QColor()}, StatusCase{1, QColor(255, 0, 0)},
                                         StatusCase{2, QColor(0, 128, 0)}, StatusCase{3, QColor()},
                                         StatusCase{-1, QColor()}));

TEST_F(DevicePanel, StatusOfADeviceWithoutPanelChangesNothing)
{
    TDevEntry& shown = AddDevice("1", true);
    // This record lives on the stack and was never listed or announced, so the form has no panel
    // for it.
    TDevEntry bare("2", 0xFFFF, FtdiDriver);
    form.ShowDeviceStatus(&bare, QStringLiteral("lost"), 1);
    EXPECT_EQ(form.PanelOf(&bare), nullptr);
    EXPECT_EQ(PanelOf(shown).StatusLabel->text(), MessageText(CurrentLanguage, 7));
    EXPECT_EQ(TextColour(PanelOf(shown)), SystemTextColour());
    // A status for an unknown device also writes nothing to the log.
    EXPECT_TRUE(form.reLog->toPlainText().isEmpty());
}

TEST_F(DevicePanel, ADeviceThatGoesTakesEveryControlOfItsPanelInOrder)
{
    TDevEntry& device = AddDevice("1", true);
    TFWLoaderDevGroup& panel = PanelOf(device);
    QWidget* const built[] = {panel.SerialCaption, panel.SerialValue,  panel.FirmwareCaption,
                              panel.FirmwareValue, panel.BootCaption,  panel.BootValue,
                              panel.Progress,      panel.UpdateButton, panel.Box,
                              panel.StatusLabel};
    // QPointer turns null when its widget is destroyed, so the later checks are valid after
    // deletion.
    std::vector<QPointer<QWidget>> controls(std::begin(built), std::end(built));
    const char* names[] = {"SerialCaption", "SerialValue", "FirmwareCaption", "FirmwareValue",
                           "BootCaption",   "BootValue",   "Progress",        "UpdateButton",
                           "Box",           "StatusLabel"};
    // Record each control's name and whether it still had a parent as it went.
    std::vector<std::pair<QString, bool>> gone;
    for (int i = 0; i < 10; ++i) {
        controls[i]->setObjectName(QString::fromLatin1(names[i]));
        // The lambda captures gone by reference; gone outlives every control, since all of them
        // are destroyed inside RemoveDevice below.
        QObject::connect(controls[i], &QObject::destroyed, [&gone](QObject* o) {
            gone.emplace_back(o->objectName(), o->parent() != nullptr);
        });
    }

    RemoveDevice(&device);
    for (const QPointer<QWidget>& control : controls) EXPECT_TRUE(control.isNull());
    EXPECT_TRUE(form.DevPanel->findChildren<QGroupBox*>().isEmpty());

    // Every one of the ten controls must report exactly once.
    ASSERT_EQ(gone.size(), 10u);
    // The box and the six labels were taken out of their parents first; then the labels, the
    // progress bar, the button and the box go, the status line with the box.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(gone[i].first, QString::fromLatin1(names[i]));
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(gone[i].second) << names[i];
    EXPECT_TRUE(gone[6].second && gone[7].second);  // still in the box
    const std::pair<QString, bool> box{QStringLiteral("Box"), false};
    const std::pair<QString, bool> status{QStringLiteral("StatusLabel"), true};
    // The box and the status line may go in either order as the last two.
    EXPECT_TRUE((gone[8] == box && gone[9] == status) || (gone[8] == status && gone[9] == box));
}

// This test uses no fixture, so it repeats the form setup by hand.
TEST(DevicePanelLifetime, TheButtonCarriesItsDeviceAndAsksTheHub)
{
    TMainForm form({});
    form.DevTimer->stop();
    auto record = std::make_unique<TDevEntry>("9", 0xFFFF, FtdiDriver);
    TDevEntry* device = record.get();
    form.Hub->DeviceList.push_back(std::move(record));
    emit form.Hub->deviceAdded(device);
    ASSERT_NE(form.PanelOf(device), nullptr);
    // Gone from the list behind the window's back: pressing its button is message 14.
    form.Hub->DeviceList.clear();
    // The button is enabled by hand so that click() is delivered whatever state the panel set.
    form.PanelOf(device)->UpdateButton->setEnabled(true);
    form.PanelOf(device)->UpdateButton->click();
    EXPECT_TRUE(form.reLog->toPlainText().endsWith(MessageText(CurrentLanguage, 14)));
}
}  // namespace
