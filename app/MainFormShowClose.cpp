// The window's show and close sequences: bringing the loader into working order when the window
// first appears, and saving the settings and releasing every device when it goes.

#include "app/ErrorDisplay.h"
#include "core/Language.h"
#include "core/LoaderError.h"
#include "app/MainForm.h"
#include "devices/DriverBindings.h"
#include "platform/DataFolders.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QShowEvent>

#include <cstdio>

namespace {
// One line on standard error, where a close that nobody watches leaves its errors.
void PrintError(const QString& text)
{
    std::fprintf(stderr, "GXFWLoader: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
}
}  // namespace

void TMainForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!RunsShowAndCloseSequences || showSequenceRan_) return;
    showSequenceRan_ = true;
    // The first pass waits for the driver bindings the sequence makes, or it would find no
    // library: the trigger fires again until then.
    Hub->HoldScans(true);
    // Run once the window is on screen, from the event loop: an error the sequence raises then
    // reaches the one error display, and the window can close from within the sequence.
    QMetaObject::invokeMethod(this, &TMainForm::FormShow, Qt::QueuedConnection);
}

void TMainForm::FormShow()
{
    ExeDirectory = ExecutableDirectory ? ExecutableDirectory()
                                       : QCoreApplication::applicationDirPath() + QLatin1Char('/');
    const LoaderFolders folders = ChooseLoaderFolders(ExeDirectory);
    SettingsDirectory = folders.Settings;
    LogsDirectory = folders.Logs;
    InitMessageCatalogue();
    // Settings the loader may not write (a read-only folder) are shown as an error, and the rest
    // of the sequence still runs: the loader works with the settings it can read and cannot save.
    try {
        PrepareSettings();
    } catch (...) {
        ReportError(std::current_exception());
    }
    try {
        LoadSettings();
    } catch (...) {
        ReportError(std::current_exception());
    }

    setWindowTitle(WindowTitle(CurrentLanguage));
    gbFile->setTitle(Msg(kMsgFileGroupCaption));
    lblFileName->setText(Msg(kMsgFileCaption));
    btnFwLoad->setText(Msg(kMsgReadButton));
    lblFileDate->setText(Msg(kMsgDateCaption));
    lblFileVersion->setText(Msg(kMsgVersionCaption));
    cbAutoWrite->setText(Msg(kMsgAutoWriteCaption));
    cbStartApp->setText(Msg(kMsgStartAppCaption));
    cbWritelogToFile->setText(Msg(kMsgLogFileCaption));
    FitLabelsToText();

    // The image is read and checked once, as if Read were pressed, before any driver is bound.
    btnFwLoadClick();

    edFWFile->view()->setMinimumWidth(500);

    BindDriverLibraries();
    Hub->HoldScans(false);

    if (!ExternalFirmwareAllowed) edFWFile->setEditText(QString());
    for (QWidget* w : {static_cast<QWidget*>(edFWFile), static_cast<QWidget*>(btnFwLoad),
                       static_cast<QWidget*>(btnFwOpen), static_cast<QWidget*>(lblFileName)})
        w->setVisible(ExternalFirmwareAllowed);
}

void TMainForm::BindDriverLibraries()
{
    const TDriverBindings bound = BindMissingDriverLibraries();
    if (!bound.Ftdi && !bound.Vendor) {
        if (closingUnattended_)
            // Nobody to click the box away: the window is closing anyway.
            PrintError(Msg(kMsgNoDriverLibrary));
        else
            ShowErrorBox(QString::fromUtf16(kMessageBoxCaption), Msg(kMsgNoDriverLibrary));
        // Closing ends the run once the show sequence has finished its remaining steps.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    if (!bound.Ftdi) AddLog(Error, Msg(kMsgFtdiDriverMissing));
    if (!bound.Vendor) AddLog(Error, Msg(kMsgVendorDriverMissing));
}

void TMainForm::FormDestroy()
{
    // An error while saving is reported, and the devices are still released.
    try {
        SaveSettings();
    } catch (...) {
        ReportError(std::current_exception());
    }

    // Every worker is stopped and awaited, before the device list's lock is taken (a scan's
    // reconciliation may be waiting for that lock) and before any record goes: a write session
    // uses its record and channel until it has ended. Then every channel is closed and every
    // record freed, its panel with it.
    Hub->Close();
}

void TMainForm::CloseUnattended()
{
    closingUnattended_ = true;
    // Closed from the event loop proper, once a dismissed box's nested loop has ended.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void TMainForm::ReportError(std::exception_ptr error)
{
    if (!closingUnattended_) {
        ShowException(error);
        return;
    }
    // Nobody is there to close a box: the error goes where a production line's records are.
    const QString text = ExceptionText(error);
    PrintError(text);
    AddLogText(Error, text);
}
