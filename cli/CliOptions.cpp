/*
 * Turns command-line arguments into a CliOptions value or a single error text, and builds the help
 * from the same option table. ParseArguments looks each option up in Options() and runs its
 * entry's function, which stores the value or, for several malformed values, a mark that cannot be
 * mistaken for a good one. Checks across options wait until every argument has been seen, so the
 * order in which options are typed does not matter to them. An empty error means that the options
 * can be used.
 */
#include "cli/CliOptions.h"

#include "extract/PeopleMarks.h"
#include "results/ContactFormats.h"

namespace cli {

namespace {

/// Marks a malformed --shard value with a count of 0, which the checks after parsing report.
void parseShard(CliOptions& options, const QString& value)
{
    const QStringList parts = value.split(QLatin1Char('/'));
    bool indexOk = false;
    bool countOk = false;
    const int index = parts.size() == 2 ? parts.at(0).toInt(&indexOk) : -1;
    const int count = parts.size() == 2 ? parts.at(1).toInt(&countOk) : 0;
    const bool usable = indexOk && countOk && count >= 1 && index >= 0 && index < count;
    options.shardIndex = usable ? index : 0;
    options.shardCount = usable ? count : 0;
}

/// The checks that need every option: the reason the combination is unusable, or empty.
QString combinationError(const CliOptions& o, bool shardGiven)
{
    const bool toFiles = o.outputFile || o.xlsxFile;
    if (o.shardCount == 0)
        return QStringLiteral("--shard needs I/N with 0 <= I < N, such as 0/8");
    // Uses shardGiven rather than the stored numbers, so a valid but needless value such as 0/1
    // also demands --partial.
    if (shardGiven && !o.partialFile)
        return QStringLiteral("--shard needs --partial FILE");
    if (o.resume && !o.partialFile)
        return QStringLiteral("--resume needs --partial FILE");
    // An empty name can arrive from "--partial=", which the parser accepts as a value of no
    // characters.
    if (o.partialFile && o.partialFile->isEmpty())
        return QStringLiteral("--partial needs a FILE name");
    if (o.partialFile && o.merge)
        return QStringLiteral("--partial writes a shard and --merge joins them: give one of them");
    // A partial file holds findings rather than finished rows, so options that shape the rows are
    // refused here and left to the merge.
    if (o.partialFile && (o.withSource || o.showField || toFiles))
        return QStringLiteral("--with-source, --show-field, --output and --xlsx shape the merged results: give them "
                              "to --merge");
    if (o.paths.isEmpty())
        return o.merge ? QStringLiteral("--merge needs the partial FILEs") : QStringLiteral("no PATH given");
    if (o.thorough && o.isolated)
        return QStringLiteral("--thorough reads messages itself and cannot be --isolated");
    // A merge takes the reading from its partial files, so --show-field is checked against them.
    if (o.showField && !o.thorough && !o.merge)
        return QStringLiteral("--show-field goes with --thorough");
    // Printed rows may show the field without the message path, but a text file or workbook may
    // not.
    if (o.showField && !o.withSource && toFiles)
        return QStringLiteral("--show-field with --output or --xlsx needs --with-source, as in the window");
    if ((o.outputFile && o.outputFile->isEmpty()) || (o.xlsxFile && o.xlsxFile->isEmpty()))
        return QStringLiteral("--output and --xlsx need a FILE name");
    return {};
}

} // namespace

// The one table behind both parsing and help: a new entry is recognised and listed without further
// changes, and its position here is its position in the help. An empty value name marks a plain
// switch, and an entry without a letter has only its long form. The table is built on the first
// call and shared afterwards; ParseArguments holds iterators into it while an apply function runs,
// so such a function must not add or remove entries.
std::vector<CliOption>& Options()
{
    static std::vector<CliOption> options = {
        {QStringLiteral("with-source"),
         {},
         QStringLiteral("print the message path, a TAB and the address"),
         [](CliOptions& o, const QString&) { o.withSource = true; },
         QLatin1Char('s')},
        {QStringLiteral("isolated"),
         {},
         QStringLiteral("convert each message with the carried converter program, as the window does"),
         [](CliOptions& o, const QString&) { o.isolated = true; }},
        {QStringLiteral("thorough"),
         {},
         QStringLiteral("read every part that names people: header fields, sender, recipients, plain, HTML and "
                        "RTF bodies, embedded messages"),
         [](CliOptions& o, const QString&) { o.thorough = true; },
         QLatin1Char('t')},
        {QStringLiteral("show-field"),
         {},
         QStringLiteral("with --thorough: add a TAB and the part the address came from"),
         [](CliOptions& o, const QString&) { o.showField = true; }},
        {QStringLiteral("output"), QStringLiteral("FILE"),
         QStringLiteral("write the results to FILE as \"Save Results As Text File\" does, instead of printing them"),
         [](CliOptions& o, const QString& value) { o.outputFile = value; }, QLatin1Char('o')},
        {QStringLiteral("xlsx"), QStringLiteral("FILE"),
         QStringLiteral("write the results to FILE as a spreadsheet workbook, instead of printing them"),
         [](CliOptions& o, const QString& value) { o.xlsxFile = value; }},
        {QStringLiteral("quiet"),
         {},
         QStringLiteral("show no progress line on a terminal"),
         [](CliOptions& o, const QString&) { o.quiet = true; },
         QLatin1Char('q')},
        {QStringLiteral("shard"), QStringLiteral("I/N"),
         QStringLiteral("read only the inputs at positions p (from 0, in the expanded order) with p mod N = I, "
                        "and the I-th N-th of an mbox or archive given alone or of 256 MiB or more; needs --partial"),
         [](CliOptions& o, const QString& value) { parseShard(o, value); }},
        {QStringLiteral("partial"), QStringLiteral("FILE"),
         QStringLiteral("write this share's findings to FILE for a later --merge, instead of results"),
         [](CliOptions& o, const QString& value) { o.partialFile = value; }},
        {QStringLiteral("resume"),
         {},
         QStringLiteral("with --partial: go on after the last checkpoint of the FILE a stopped run of the same "
                        "command left"),
         [](CliOptions& o, const QString&) { o.resume = true; }},
        {QStringLiteral("merge"),
         {},
         QStringLiteral("the PATHs are the partial FILEs of all N shards: print or write what one run prints or "
                        "writes"),
         [](CliOptions& o, const QString&) { o.merge = true; }},
        {QStringLiteral("contacts"),
         {},
         QStringLiteral("one line per person (name, address, messages, dates, roles), reading every part"),
         [](CliOptions& o, const QString&) { o.contacts = true; }},
        {QStringLiteral("format"), QStringLiteral("FORMAT"),
         QStringLiteral("with --contacts: csv, vcard, json, mutt or plain (the default); without: json prints "
                        "each row as a JSON object"),
         [](CliOptions& o, const QString& value) { o.contactFormat = value; }},
        {QStringLiteral("personal"), QStringLiteral("ADDRESS"),
         QStringLiteral("with --contacts: only people ADDRESS wrote to (to, cc, bcc); may be repeated"),
         [](CliOptions& o, const QString& value) { o.personal.append(value); }},
        {QStringLiteral("after"), QStringLiteral("DATE"),
         QStringLiteral("with --contacts: only people last seen after DATE (ISO 8601, UTC unless given)"),
         [](CliOptions& o, const QString& value) {
             // Reads the value as a full date and time first. Text without a zone comes back as
             // local time, and setting the specification keeps the clock reading while changing
             // its meaning: 2024-05-31T12:00:00 becomes noon UTC, not local noon converted to UTC.
             // A value ending in Z is UTC already and is left alone.
             QDateTime after = QDateTime::fromString(value, Qt::ISODate);
             if (after.isValid() && after.timeSpec() == Qt::LocalTime)
                 after.setTimeSpec(Qt::UTC);
             // Second try, as a bare date taken at midnight UTC.
             if (!after.isValid())
                 after = QDateTime(QDate::fromString(value, Qt::ISODate), QTime(0, 0), Qt::UTC);
             // Stored even when it is invalid, so that ParseArguments can tell a bad date from an
             // option that was not given and report it.
             o.after = after;
         }},
        {QStringLiteral("min-messages"), QStringLiteral("N"),
         QStringLiteral("with --contacts: only people in at least N messages"),
         [](CliOptions& o, const QString& value) {
             // "abc", "0" and "-3" all end as 0, which no good value can be; ParseArguments
             // reports that mark after the scan.
             bool ok = false;
             const int n = value.toInt(&ok);
             o.minMessages = ok && n >= 1 ? n : 0;
         }},
        {QStringLiteral("only"), QStringLiteral("KINDS"),
         QStringLiteral("with --thorough or --contacts: people (or people,roles) only: no robots, lists, "
                        "bounced or own addresses"),
         [](CliOptions& o, const QString& value) {
             // The bits are added to those already set, so --only and --leave-out can be combined
             // and repeated. An unknown name leaves the bits alone and records the error text
             // instead, and a good value given later does not clear it.
             if (const auto bits = extract::onlyNamed(value))
                 o.leaveOut |= *bits;
             else
                 o.badSieve = QStringLiteral("--only is people or people,roles");
         }},
        {QStringLiteral("leave-out"), QStringLiteral("KINDS"),
         QStringLiteral("with --thorough or --contacts: leave out these, joined by commas: robots, roles, lists, "
                        "bounced, me"),
         [](CliOptions& o, const QString& value) {
             // Shares leaveOut and badSieve with --only. If both options are malformed, the one
             // typed last supplies the message.
             if (const auto bits = extract::leaveOutNamed(value))
                 o.leaveOut |= *bits;
             else
                 o.badSieve = QStringLiteral("--leave-out takes robots, roles, lists, bounced and me, joined by "
                                             "commas");
         }},
        {QStringLiteral("me"), QStringLiteral("ADDRESS"),
         QStringLiteral("with --thorough or --contacts: ADDRESS is one of yours (marked me); may be repeated"),
         [](CliOptions& o, const QString& value) { o.me.append(value); }},
        {QStringLiteral("exclude-from"), QStringLiteral("FILE"),
         QStringLiteral("with --thorough or --contacts: leave out the addresses FILE names (one a line: an "
                        "address, @domain, .domain or a pattern)"),
         [](CliOptions& o, const QString& value) { o.excludeFrom.append(value); }},
        {QStringLiteral("max-recipients"), QStringLiteral("N"),
         QStringLiteral("with --thorough or --contacts: a message with more than N recipients gives only its "
                        "sender"),
         [](CliOptions& o, const QString& value) {
             // Here 0 is a proper limit, so the mark for a malformed or negative number is -1
             // rather than the 0 that --min-messages uses.
             bool ok = false;
             const int n = value.toInt(&ok);
             o.maxRecipients = ok && n >= 0 ? n : -1;
         }},
        {QStringLiteral("roles"), QStringLiteral("FILE"),
         QStringLiteral("with --thorough or --contacts: more names of robots and shared mailboxes (lines \"robot "
                        "NAME\" or \"role NAME\")"),
         [](CliOptions& o, const QString& value) { o.rolesFiles.append(value); }},
        {QStringLiteral("null"),
         {},
         QStringLiteral("end each printed row with a NUL instead of a line feed (xargs -0, sort -z)"),
         [](CliOptions& o, const QString&) { o.nullEnded = true; },
         QLatin1Char('0')},
        {QStringLiteral("help"),
         {},
         QStringLiteral("show this text"),
         [](CliOptions& o, const QString&) { o.help = true; },
         QLatin1Char('h')},
        {QStringLiteral("version"),
         {},
         QStringLiteral("show the version"),
         [](CliOptions& o, const QString&) { o.version = true; }},
    };
    return options;
}

// Tells the two meanings of --format json apart: without --contacts it shapes the printed rows,
// with it the word names a contact format and this returns false. Upper and lower case count the
// same, so "JSON" works too.
bool PrintsJsonRows(const CliOptions& options)
{
    return !options.contacts && options.contactFormat &&
           options.contactFormat->compare(QLatin1String("json"), Qt::CaseInsensitive) == 0;
}

// Scans the arguments once from left to right and stops at the first unknown option or missing
// value; the options gathered so far stay in the result beside the error. Combinations are checked
// only after a scan without such an error.
ParseResult ParseArguments(const QStringList& arguments)
{
    ParseResult result;
    bool optionsEnded = false;
    bool shardGiven = false;
    // Shared by long and short options. The index is taken by reference because an option may use
    // up the next argument as its value, and the main loop must then skip it. The shown text is
    // the option as typed, for use in messages.
    auto apply = [&](const CliOption& option, const QString& shown, std::optional<QString> inlineValue,
                     qsizetype& i) -> bool {
        QString value;
        if (option.valueName.isEmpty()) {
            // Rejects input such as "--quiet=yes" instead of dropping the value unnoticed.
            if (inlineValue) {
                result.error = QStringLiteral("option ") + shown + QStringLiteral(" takes no value");
                return false;
            }
        } else if (inlineValue) {
            // An empty inline value still counts as given, so "--output=" does not reach for the
            // next argument; the later checks report the empty name.
            value = *inlineValue;
        } else if (i + 1 < arguments.size()) {
            // Takes the next argument whatever it looks like: in "--output --quiet" the file name
            // is "--quiet".
            value = arguments.at(++i);
        } else {
            result.error = QStringLiteral("option ") + shown + QStringLiteral(" needs ") + option.valueName;
            return false;
        }
        // Remembers that --shard appeared at all, even when its value was malformed.
        shardGiven = shardGiven || option.name == QLatin1String("shard");
        option.apply(result.options, value);
        return true;
    };
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        // A lone "-" stays a path, as do all arguments after "--".
        if (optionsEnded || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            result.options.paths.append(argument);
            continue;
        }
        // The marker itself is dropped; it lets a path that starts with a dash be given after it.
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (argument.startsWith(QLatin1String("--"))) {
            // Splits at the first equals sign only. In "--output=a=b" it is at position 8, so the
            // name is the 6 characters from position 2, "output", and the value is "a=b". Without
            // an equals sign the length -1 takes the rest of the argument.
            const qsizetype equals = argument.indexOf(QLatin1Char('='));
            const QString name = argument.mid(2, equals < 0 ? -1 : equals - 2);
            // The name must match in full and in the same case; abbreviations are not accepted.
            const auto option =
                std::find_if(Options().cbegin(), Options().cend(), [&](const CliOption& o) { return o.name == name; });
            if (option == Options().cend()) {
                result.error = QStringLiteral("unknown option --") + name;
                return result;
            }
            if (!apply(*option, QStringLiteral("--") + name,
                       equals < 0 ? std::nullopt : std::optional<QString>(argument.mid(equals + 1)), i))
                return result;
            continue;
        }
        // Short options may be bundled ("-st"); one that takes a value takes the rest ("-oFILE") or the next.
        for (qsizetype c = 1; c < argument.size(); ++c) {
            const QChar letter = argument.at(c);
            const auto option = std::find_if(Options().cbegin(), Options().cend(),
                                             [&](const CliOption& o) { return o.shortName == letter; });
            // Entries without a letter hold a null one, so a null character in the argument would
            // match the first of them; the second test turns it into an unknown option.
            if (option == Options().cend() || letter.isNull()) {
                result.error = QStringLiteral("unknown option -") + letter;
                return result;
            }
            const bool takesValue = !option->valueName.isEmpty();
            // Only an option that takes a value gets the rest of the bundle. For a switch it stays
            // unset, so the letters that follow are read as options and not refused as an unwanted
            // value.
            const std::optional<QString> rest =
                takesValue && c + 1 < argument.size() ? std::optional<QString>(argument.mid(c + 1)) : std::nullopt;
            if (!apply(*option, QStringLiteral("-") + letter, rest, i))
                return result;
            // The remaining letters, if there were some, were the value and must not be read as
            // options as well.
            if (takesValue)
                break;
        }
    }
    // Asking for help or the version skips the checks below, so "--help" works without a path.
    // Unknown options and missing values have already returned an error by then.
    if (!result.options.help && !result.options.version) {
        const CliOptions& o = result.options;
        // Options that make sense only with --contacts. --format json is left out of the group
        // because it also works on plain rows.
        const bool contactOptions =
            !o.personal.isEmpty() || o.after || o.minMessages || (o.contactFormat && !PrintsJsonRows(o));
        // Options that choose which people are kept. badSieve is counted too, since a malformed
        // kind may leave no bit set in leaveOut.
        const bool peopleOptions = o.leaveOut != 0 || !o.badSieve.isEmpty() || !o.me.isEmpty() ||
                                   !o.excludeFrom.isEmpty() || !o.rolesFiles.isEmpty() || o.maxRecipients;
        // One chain, so a single error is reported. Malformed people options come first: a bad
        // --only value is named as such even when --thorough is missing too. A later test may
        // count on the earlier ones: "--format xml" without --contacts is answered with the need
        // for --contacts, and the list of format names appears only once --contacts is there.
        // combinationError runs last, when nothing above applied, and its empty answer means
        // success.
        if (!o.badSieve.isEmpty())
            result.error = o.badSieve;
        else if (o.maxRecipients == -1)
            result.error = QStringLiteral("--max-recipients needs a whole number");
        else if (peopleOptions && !o.thorough && !o.contacts)
            result.error = QStringLiteral("--only, --leave-out, --me, --exclude-from, --max-recipients and --roles go "
                                          "with --thorough or --contacts");
        else if (peopleOptions && (o.partialFile || o.merge))
            result.error = QStringLiteral("--only, --leave-out, --me, --exclude-from, --max-recipients and --roles go "
                                          "with a run of its own, not with --partial or --merge");
        else if (o.after && !o.after->isValid())
            result.error = QStringLiteral("--after needs a DATE such as 2024-05-31 or 2024-05-31T12:00:00Z");
        else if (o.minMessages == 0)
            result.error = QStringLiteral("--min-messages needs a whole number of at least 1");
        else if (contactOptions && !o.contacts)
            result.error = QStringLiteral("--format (but for json), --personal, --after and --min-messages go with "
                                          "--contacts");
        else if (o.nullEnded && (o.contacts || o.outputFile || o.xlsxFile || o.partialFile))
            result.error = QStringLiteral("--null ends printed rows: it cannot go with --contacts, --output, --xlsx or "
                                          "--partial");
        else if (PrintsJsonRows(o) && (o.outputFile || o.xlsxFile || o.partialFile))
            result.error = QStringLiteral("--format json prints the rows: it cannot go with --output, --xlsx or "
                                          "--partial");
        else if (o.contacts && o.partialFile)
            result.error = QStringLiteral("--contacts goes with --merge: a shard's partial file keeps what it needs");
        else if (o.contacts && (o.isolated || o.withSource || o.showField || o.xlsxFile))
            result.error =
                QStringLiteral("--contacts cannot go with --isolated, --with-source, --show-field or --xlsx");
        else if (o.contactFormat && !results::ContactFormatNamed(*o.contactFormat))
            result.error = QStringLiteral("--format is one of csv, vcard, json, mutt, plain");
        else
            result.error = combinationError(result.options, shardGiven);
    }
    return result;
}

// Joins a fixed introduction, one entry per option from the table and the exit statuses. The
// statuses are plain text here, so a change to the program's exit codes has to be repeated in it.
QString UsageText()
{
    QString text = QStringLiteral("Usage: addrovex-cli [OPTION]... PATH...\n"
                                  "       addrovex-cli [--shard I/N] --partial FILE [--resume] [--thorough|--isolated] "
                                  "PATH...\n"
                                  "       addrovex-cli --merge [OPTION]... FILE...\n"
                                  "Prints the e-mail addresses found in Outlook message files, one per line, each "
                                  "once,\nin the order the window's \"Start Extracting\" lists them.\n"
                                  "PATH is a .msg file (or a .oft template), a folder (searched for *.msg through "
                                  "all subfolders)\nor @LISTFILE (a text file with one path per line).\n"
                                  "With --thorough or --contacts a PATH may also be a .eml or .emlx file, an mbox "
                                  "file,\nan Outlook archive (.pst or .ost) or a Maildir, and a folder search also "
                                  "takes *.oft, *.eml,\n*.emlx, *.mbox, *.pst, *.ost and mbox files and the "
                                  "messages of every Maildir (cur/ and new/).\n\nOptions:\n");
    for (const CliOption& option : Options()) {
        // Both forms of the prefix are eight characters wide, so the long names line up whether or
        // not an option has a letter.
        QString left = (option.shortName.isNull() ? QStringLiteral("      --")
                                                  : QStringLiteral("  -") + option.shortName + QStringLiteral(", --")) +
                       option.name;
        if (!option.valueName.isEmpty())
            left += QLatin1Char(' ') + option.valueName;
        // Pads the left part to 24 characters before the help text. A longer one is kept whole and
        // moves its help to the right: "--exclude-from FILE" with its prefix takes 25.
        text += left.leftJustified(24) + QLatin1Char(' ') + option.help + QLatin1Char('\n');
    }
    text += QStringLiteral("\nExit status: 0 when every input was read, 1 when some input could not be read, "
                           "2 for a usage error\n(or partial files that do not make one run), 3 when the --output, "
                           "--xlsx or --partial file could\nnot be written.\n");
    return text;
}

// Expects the error without a line break at its end, as ParseArguments supplies it, and adds the
// program name and the pointer to --help.
QString UsageErrorText(const QString& error)
{
    return QStringLiteral("addrovex-cli: ") + error +
           QStringLiteral("\nTry 'addrovex-cli --help' for more information.\n");
}

} // namespace cli
