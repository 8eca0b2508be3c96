/*
 * Looks up a catalogue text by language and message number, with a fixed fallback text for an
 * out-of-range language or number, and gives the window title by language.
 */
#include "core/Language.h"

namespace {
#include "core/MessageCatalogue.inc"
}  // namespace

int CurrentLanguage = kLanguageRussian;

void InitMessageCatalogue() {}

QString MessageText(int language, int n)
{
    // Only 0 (Russian) and 1 (English) are languages; this fallback text is English whatever was
    // asked.
    if (language < 0 || language > 1) return QStringLiteral("Language is not defined");
    // A negative number is treated like one past the end.
    if (n < 0 || n >= kMessageCount)
        return language == kLanguageEnglish ? QStringLiteral("Message is not defined")
                                            : QString::fromUtf16(u"Сообщение не определено");
    const char16_t* const* row = language == kLanguageEnglish ? kEnglish : kRussian;
    return QString::fromUtf16(row[n]);
}

QString WindowTitle(int language)
{
    // Any language other than Russian gets the English title, so 2 gives English here, while
    // MessageText(2, n) gives its fallback.
    return language == kLanguageRussian ? QString::fromUtf16(u"Обновление прошивки Геотровикс")
                                        : QStringLiteral("Geotrovix Firmware Loader");
}
