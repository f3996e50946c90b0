#include "cli/CliOptions.h"

#include "results/ContactFormats.h"

namespace cli {

std::vector<CliOption>& Options()
{
    static std::vector<CliOption> options = {
        {QStringLiteral("with-source"),
         {},
         QStringLiteral("print the message path, a TAB and the address"),
         [](CliOptions& o, const QString&) { o.withSource = true; }},
        {QStringLiteral("isolated"),
         {},
         QStringLiteral("convert each message with the carried converter program, as the window does"),
         [](CliOptions& o, const QString&) { o.isolated = true; }},
        {QStringLiteral("thorough"),
         {},
         QStringLiteral("read every part that names people: header fields, sender, recipients, plain, HTML and "
                        "RTF bodies, embedded messages"),
         [](CliOptions& o, const QString&) { o.thorough = true; }},
        {QStringLiteral("show-field"),
         {},
         QStringLiteral("with --thorough: add a TAB and the part the address came from"),
         [](CliOptions& o, const QString&) { o.showField = true; }},
        {QStringLiteral("output"), QStringLiteral("FILE"),
         QStringLiteral("write the results to FILE as \"Save Results As Text File\" does, instead of printing them"),
         [](CliOptions& o, const QString& value) { o.outputFile = value; }},
        {QStringLiteral("xlsx"), QStringLiteral("FILE"),
         QStringLiteral("write the results to FILE as a spreadsheet workbook, instead of printing them"),
         [](CliOptions& o, const QString& value) { o.xlsxFile = value; }},
        {QStringLiteral("contacts"),
         {},
         QStringLiteral("one line per person (name, address, messages, dates, roles), reading every part"),
         [](CliOptions& o, const QString&) { o.contacts = true; }},
        {QStringLiteral("format"), QStringLiteral("FORMAT"),
         QStringLiteral("with --contacts: csv, vcard, json, mutt or plain (the default)"),
         [](CliOptions& o, const QString& value) { o.contactFormat = value; }},
        {QStringLiteral("personal"), QStringLiteral("ADDRESS"),
         QStringLiteral("with --contacts: only people ADDRESS wrote to (to, cc, bcc); may be repeated"),
         [](CliOptions& o, const QString& value) { o.personal.append(value); }},
        {QStringLiteral("after"), QStringLiteral("DATE"),
         QStringLiteral("with --contacts: only people last seen after DATE (ISO 8601, UTC unless given)"),
         [](CliOptions& o, const QString& value) {
             QDateTime after = QDateTime::fromString(value, Qt::ISODate);
             if (after.isValid() && after.timeSpec() == Qt::LocalTime)
                 after.setTimeSpec(Qt::UTC);
             if (!after.isValid())
                 after = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0), Qt::UTC);
             o.after = after;
         }},
        {QStringLiteral("min-messages"), QStringLiteral("N"),
         QStringLiteral("with --contacts: only people in at least N messages"),
         [](CliOptions& o, const QString& value) {
             bool ok = false;
             const int n = value.toInt(&ok);
             o.minMessages = ok && n >= 1 ? n : 0;
         }},
        {QStringLiteral("help"),
         {},
         QStringLiteral("show this text"),
         [](CliOptions& o, const QString&) { o.help = true; }},
        {QStringLiteral("version"),
         {},
         QStringLiteral("show the version"),
         [](CliOptions& o, const QString&) { o.version = true; }},
    };
    return options;
}

ParseResult ParseArguments(const QStringList& arguments)
{
    ParseResult result;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (optionsEnded || !argument.startsWith(QLatin1String("--"))) {
            result.options.paths.append(argument);
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
        const auto option =
            std::find_if(Options().cbegin(), Options().cend(), [&](const CliOption& o) { return o.name == name; });
        if (option == Options().cend()) {
            result.error = QStringLiteral("unknown option --") + name;
            return result;
        }
        QString value;
        if (option->valueName.isEmpty()) {
            if (equals >= 0) {
                result.error = QStringLiteral("option --") + name + QStringLiteral(" takes no value");
                return result;
            }
        } else if (equals >= 0) {
            value = argument.mid(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments.at(++i);
        } else {
            result.error = QStringLiteral("option --") + name + QStringLiteral(" needs ") + option->valueName;
            return result;
        }
        option->apply(result.options, value);
    }
    const CliOptions& o = result.options;
    const bool contactOptions = !o.personal.isEmpty() || o.after || o.minMessages || o.contactFormat;
    if (o.after && !o.after->isValid())
        result.error = QStringLiteral("--after needs a DATE such as 2024-05-31 or 2024-05-31T12:00:00Z");
    else if (o.minMessages == 0)
        result.error = QStringLiteral("--min-messages needs a whole number of at least 1");
    else if (contactOptions && !o.contacts)
        result.error = QStringLiteral("--format, --personal, --after and --min-messages go with --contacts");
    else if (o.contacts && (o.isolated || o.withSource || o.showField || o.xlsxFile))
        result.error = QStringLiteral("--contacts cannot go with --isolated, --with-source, --show-field or --xlsx");
    else if (o.contactFormat && !results::ContactFormatNamed(*o.contactFormat))
        result.error = QStringLiteral("--format is one of csv, vcard, json, mutt, plain");
    else if (result.options.paths.isEmpty() && !result.options.help && !result.options.version)
        result.error = QStringLiteral("no PATH given");
    else if (result.options.thorough && result.options.isolated)
        result.error = QStringLiteral("--thorough reads messages itself and cannot be --isolated");
    else if (result.options.showField && !result.options.thorough)
        result.error = QStringLiteral("--show-field goes with --thorough");
    else if (result.options.showField && !result.options.withSource &&
             (result.options.outputFile || result.options.xlsxFile))
        result.error = QStringLiteral("--show-field with --output or --xlsx needs --with-source, as in the window");
    else if ((result.options.outputFile && result.options.outputFile->isEmpty()) ||
             (result.options.xlsxFile && result.options.xlsxFile->isEmpty()))
        result.error = QStringLiteral("--output and --xlsx need a FILE name");
    return result;
}

QString UsageText()
{
    QString text = QStringLiteral("Usage: addrovex-cli [OPTION]... PATH...\n"
                                  "Prints the e-mail addresses found in Outlook message files, one per line, each "
                                  "once,\nin the order the window's \"Start Extracting\" lists them.\n"
                                  "PATH is a .msg file, a folder (searched for *.msg through all subfolders) or "
                                  "@LISTFILE\n(a text file with one path per line).\n\nOptions:\n");
    for (const CliOption& option : Options()) {
        QString left = QStringLiteral("  --") + option.name;
        if (!option.valueName.isEmpty())
            left += QLatin1Char(' ') + option.valueName;
        text += left.leftJustified(22) + QLatin1Char(' ') + option.help + QLatin1Char('\n');
    }
    text += QStringLiteral("\nExit status: 0 when every input was read, 1 when some input could not be read, "
                           "2 for a usage error,\n3 when the --output or --xlsx file could not be written.\n");
    return text;
}

} // namespace cli
