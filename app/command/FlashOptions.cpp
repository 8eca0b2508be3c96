/*
 * Parses the gxfwflash command line into FlashOptions. The first argument chooses a verb, or
 * --help and --version, which must stand alone. Each later argument is checked against the options
 * that verb takes, refused if it was already given, and given its value from "=value" or from the
 * next argument, then stored. Any refusal returns no options. SerialWanted then filters devices by
 * the parsed serials, and FlashUsage is the help text, whose option lists follow Takes and
 * TakesValue.
 */
#include "app/command/FlashOptions.h"

#include "app/command/FlashExitCodes.h"

namespace {
// Which options each verb takes.
bool Takes(FlashVerb verb, const QString& option)
{
    // list takes only --json. write takes everything station takes, plus --count and --timeout.
    static const QStringList list = {QStringLiteral("--json")};
    static const QStringList station = {
        QStringLiteral("--image"),     QStringLiteral("--serial"),
        QStringLiteral("--start-app"), QStringLiteral("--dontcheckcpbl"),
        QStringLiteral("--json"),      QStringLiteral("--station"),
        QStringLiteral("--operator")};
    switch (verb) {
        case FlashVerb::List:
            return list.contains(option);
        case FlashVerb::Station:
            return station.contains(option);
        case FlashVerb::Write:
            return station.contains(option) || option == QLatin1String("--count") ||
                   option == QLatin1String("--timeout");
        // Help and Version return before any option is checked, so only an unlisted verb would
        // land here.
        default:
            return false;
    }
}

// Options not listed here are flags, so a flag written as "--json=1" is refused further down.
bool TakesValue(const QString& option)
{
    static const QStringList valued = {QStringLiteral("--image"),   QStringLiteral("--count"),
                                       QStringLiteral("--serial"),  QStringLiteral("--timeout"),
                                       QStringLiteral("--station"), QStringLiteral("--operator")};
    return valued.contains(option);
}

// toInt fails on text that is not a whole number. For example, with most = 86400, "abc", "0" and
// "86401" all come back empty, while "60" gives 60.
std::optional<int> PositiveNumber(const QString& text, int most)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < 1 || value > most) return std::nullopt;
    return value;
}
}  // namespace

std::optional<FlashOptions> ParseFlashOptions(const QStringList& arguments, QString& error)
{
    FlashOptions o;
    if (arguments.isEmpty()) {
        error = QStringLiteral("no command given");
        return std::nullopt;
    }
    const QString& first = arguments.first();
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        o.Verb = FlashVerb::Help;
        // A lone "-h" is Help. "--help list" returns no options, and error is left as it was.
        return arguments.size() == 1 ? std::optional(o) : std::nullopt;
    }
    if (first == QLatin1String("--version")) {
        o.Verb = FlashVerb::Version;
        if (arguments.size() == 1) return o;
        error = QStringLiteral("--version takes nothing else");
        return std::nullopt;
    }
    if (first == QLatin1String("list"))
        o.Verb = FlashVerb::List;
    else if (first == QLatin1String("write"))
        o.Verb = FlashVerb::Write;
    else if (first == QLatin1String("station"))
        o.Verb = FlashVerb::Station;
    else {
        error = QStringLiteral("unknown command \"%1\"").arg(first);
        return std::nullopt;
    }

    QStringList seen;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString option = arguments[i];
        QString value;
        bool hasValue = false;
        // --name=value as well as --name value.
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        // The split is at the first '='. So "--image=a=b" gives the value "a=b", and "--image="
        // gives an empty value, which --image then refuses. An argument without a leading "--"
        // stays whole, even if it contains '=', and ends as an unexpected argument.
        if (option.startsWith(QLatin1String("--")) && equals > 0) {
            value = option.mid(equals + 1);
            option = option.left(equals);
            hasValue = true;
        }
        // This is checked before Takes, so "--help" after a verb gets its own message rather than
        // "takes no option".
        if (option == QLatin1String("--help")) {
            error = QStringLiteral("--help stands alone");
            return std::nullopt;
        }
        if (!Takes(o.Verb, option)) {
            error = option.startsWith(QLatin1Char('-'))
                        ? QStringLiteral("%1 takes no option %2").arg(first, option)
                        : QStringLiteral("unexpected argument \"%1\"").arg(option);
            return std::nullopt;
        }
        // The name is recorded without its value, so "--image a --image=b" is refused as given
        // twice.
        if (seen.contains(option)) {
            error = QStringLiteral("%1 given twice").arg(option);
            return std::nullopt;
        }
        seen << option;
        if (TakesValue(option)) {
            if (!hasValue) {
                if (i + 1 >= arguments.size()) {
                    error = QStringLiteral("%1 needs a value").arg(option);
                    return std::nullopt;
                }
                // The next argument is taken as it stands, even if it looks like an option. For
                // example, "--station --json" names the station "--json", and --json is not set.
                value = arguments[++i];
            }
        } else if (hasValue) {
            error = QStringLiteral("%1 takes no value").arg(option);
            return std::nullopt;
        }

        if (option == QLatin1String("--image")) {
            if (value.isEmpty()) {
                error = QStringLiteral("--image needs a file");
                return std::nullopt;
            }
            o.Image = value;
        } else if (option == QLatin1String("--count")) {
            // This is the --count cap. A count of 100001 or more is refused like a non-number.
            const std::optional<int> n = PositiveNumber(value, 100000);
            if (!n) {
                error = QStringLiteral("--count needs a number from 1 on, not \"%1\"").arg(value);
                return std::nullopt;
            }
            o.Count = *n;
        } else if (option == QLatin1String("--timeout")) {
            // A day at most: the run's deadline stays within a 32-bit timer.
            const std::optional<int> n = PositiveNumber(value, 86400);
            if (!n) {
                error = QStringLiteral("--timeout needs seconds from 1 to 86400, not \"%1\"")
                            .arg(value);
                return std::nullopt;
            }
            o.TimeoutSeconds = *n;
        } else if (option == QLatin1String("--serial")) {
            // The list is split on commas, each part trimmed and duplicates dropped. So "12, 12,7"
            // keeps "12" and "7", while "12,,7" or a trailing comma such as "12," is refused.
            for (const QString& s : value.split(QLatin1Char(','))) {
                const QString serial = s.trimmed();
                if (serial.isEmpty()) {
                    error = QStringLiteral("--serial has an empty serial number");
                    return std::nullopt;
                }
                if (!o.Serials.contains(serial)) o.Serials << serial;
            }
        } else if (option == QLatin1String("--start-app")) {
            o.StartApplication = true;
        } else if (option == QLatin1String("--dontcheckcpbl")) {
            o.SkipCompatibilityCheck = true;
        } else if (option == QLatin1String("--json")) {
            o.Json = true;
        } else if (option == QLatin1String("--station")) {
            // The station and operator names are stored as given. An empty value, as in
            // "--station=", is accepted.
            o.Station = value;
        } else if (option == QLatin1String("--operator")) {
            o.Operator = value;
        }
    }
    return o;
}

bool SerialWanted(const FlashOptions& options, const QString& serialText, int32_t number)
{
    // With no --serial given, every device is wanted.
    if (options.Serials.isEmpty()) return true;
    for (const QString& s : options.Serials) {
        if (s == serialText) return true;
        bool ok = false;
        const int n = s.toInt(&ok);
        // A serial also matches by its number. For example, "012" reads as 12 and so selects the
        // device numbered 12, even though its text differs.
        if (ok && n == number) return true;
    }
    return false;
}

QString FlashUsage()
{
    // This is text only. Its option lists, limits and exit codes must be kept in step with Takes,
    // ParseFlashOptions and FlashExitCodes.h by hand.
    return QStringLiteral(
        "Usage:\n"
        "  gxfwflash list    [--json]\n"
        "  gxfwflash write   [--image FILE] [--count N] [--serial S,S...] [--timeout SECONDS]\n"
        "                    [--start-app] [--dontcheckcpbl] [--json] [--station NAME]\n"
        "                    [--operator NAME]\n"
        "  gxfwflash station [--image FILE] [--serial S,S...] [--start-app] [--dontcheckcpbl]\n"
        "                    [--json] [--station NAME] [--operator NAME]\n"
        "  gxfwflash --help | --version\n"
        "\n"
        "Commands:\n"
        "  list      find and identify the attached devices once and list them; devices in\n"
        "            their application are listed, not restarted\n"
        "  write     write every device in its bootloader once; a device in its application is\n"
        "            restarted into its bootloader and written when it comes back. Ends when\n"
        "            every device found at the first look (and every one restarted) has been\n"
        "            written, or with --count when N sessions have ended\n"
        "  station   write every device that is plugged in, once per plug-in, until SIGINT or\n"
        "            SIGTERM\n"
        "\n"
        "Options:\n"
        "  --image FILE      the image container to write (default: the embedded image)\n"
        "  --count N         end after N sessions have ended\n"
        "  --serial S,S...   only the devices with these serial numbers\n"
        "  --timeout SECONDS bound of the whole run (default 60); sessions still running then\n"
        "                    are stopped\n"
        "  --start-app       start the application on each device after its write\n"
        "  --dontcheckcpbl   do not check that the image suits the device\n"
        "  --json            one JSON object per line on standard output (events \"device\",\n"
        "                    \"switch\", \"progress\", \"result\", \"summary\"); log lines go to\n"
        "                    standard error\n"
        "  --station NAME    the station's name, kept in each session record\n"
        "  --operator NAME   the operator's name, kept in each session record\n"
        "\n"
        "Exit codes:\n"
        "  0     every session succeeded and at least one ran (list: the devices were listed)\n"
        "  1-9   the result code of the first session that failed (2: stopped)\n"
        "  10    the timeout came before any session ran, or before every device awaited had\n"
        "        its session\n"
        "  64    usage error\n"
        "  65    the image was refused\n"
        "  69    no driver library could be loaded\n"
        "  70    the sessions could not be stopped in time\n"
        "  75    another copy of the loader (window or command) is running\n"
        "  130   ended by SIGINT, 143 ended by SIGTERM (after every running session stopped)\n");
}
