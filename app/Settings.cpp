/*
 * Converts between the settings file's strings and the values the window uses. ReadSettingsFile
 * gathers the language, the recent files, the last file and the window placement in one pass, and
 * FormatMainFormValue writes the placement with the same eight-number pattern that
 * ScanMainFormValue reads back.
 */
#include "app/Settings.h"

#include "app/IniFile.h"
#include "core/Language.h"
#include "core/LogFormat.h"
#include "devices/ScanInts.h"
#include "platform/UiLanguage.h"

namespace {
constexpr const char* kMainFormFormat = "%d,%d,%d,%d,%d,%d,%d,%d";
}

int LanguageFromSetting(const QString& value, int systemLanguageId)
{
    // Unicode case folding rather than a locale's own rules: under a Turkish locale "ENGLISH"
    // would lower-case to a dotless i and no longer read as English.
    if (value.compare(QLatin1String("russian"), Qt::CaseInsensitive) == 0) return kLanguageRussian;
    if (value.compare(QLatin1String("english"), Qt::CaseInsensitive) == 0) return kLanguageEnglish;
    // Only a value other than the two names falls back to the system's language, for example the
    // empty one PrepareSettings writes.
    return systemLanguageId == kLanguageIdRussian ? kLanguageRussian : kLanguageEnglish;
}

int ScanMainFormValue(const QString& text, MainFormValues& values)
{
    // A field the text lacks stays -1, which LoadSettings reads as "not given". The count returned
    // is whatever ScanInts reports, and LoadSettings needs at least 4 of them.
    values.fill(-1);
    const QByteArray bytes = text.toUtf8();
    return ScanInts(std::string_view(bytes.constData(), bytes.size()), kMainFormFormat,
                    values.data(), static_cast<int>(values.size()));
}

QString FormatMainFormValue(const MainFormValues& v)
{
    return FormatLogText(QString::fromLatin1(kMainFormFormat),
                         {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]});
}

SettingsFileValues ReadSettingsFile(const IniFile& ini, int systemLanguageId)
{
    SettingsFileValues values;
    // A missing key reads as "Russian", so it does not fall back to the system language.
    values.language = LanguageFromSetting(
        ini.ReadString(kSettingsCommon, kSettingsLanguage, QStringLiteral("Russian")),
        systemLanguageId);
    // Recent files come in the order KeyNames gives them, and empty entries are skipped.
    for (const QString& key : ini.KeyNames(kSettingsFiles)) {
        const QString file = ini.ReadString(kSettingsFiles, key, QString());
        if (!file.isEmpty()) values.recentFiles << file;
    }
    values.lastFile = ini.ReadString(kSettingsCommon, kSettingsLastFile, QString());
    values.placementNumbers = ScanMainFormValue(
        ini.ReadString(kSettingsCommon, kSettingsMainForm, QString()), values.placement);
    return values;
}
