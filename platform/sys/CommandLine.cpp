/*
 * Turns the program's arguments into a TCommandLine and leaves printing and exiting to the caller.
 * ParseCommandLine declares the options, builds the help text and parses, then checks in a fixed
 * order: syntax errors, stray arguments, help, version, and last the option values. The first
 * check that applies ends the work, so Action stays Run only when none of them does.
 */
#include "platform/sys/CommandLine.h"

#include "platform/sys/Paths.h"

#include <QCommandLineParser>
#include <QDir>
#include <QStringList>

namespace {

std::string Utf8(const QString& Text)
{
    QByteArray bytes = Text.toUtf8();
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

bool IsPortNumber(const QString& Text)
{
    // At most five digits keep toInt far from overflow: 99999 converts and then fails the range
    // test, while 00080 passes as 80. Testing each character refuses signs and spaces, which toInt
    // would accept.
    if (Text.isEmpty() || Text.size() > 5)
        return false;
    for (QChar c : Text)
        if (c < '0' || c > '9')
            return false;
    int port = Text.toInt();
    return port >= 1 && port <= 65535;
}

QString AbsolutePath(const QString& Path)
{
    return QDir::cleanPath(QDir::current().absoluteFilePath(Path));
}

} // namespace

TCommandLine ParseCommandLine(int Argc, const char* const* Argv)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Lantana V1.0, a personal web server: serves a folder over HTTP, takes the\n"
                                     "site's order form and keeps a domain name pointing at this PC.");
    QCommandLineOption help({"h", "help"}, "Shows this help and exits.");
    QCommandLineOption version({"v", "version"}, "Shows the version and exits.");
    QCommandLineOption port("port", "Listens on port N (1 to 65535) for this run only; not saved.", "N");
    QCommandLineOption root("root", "Serves the folder DIR for this run only; not saved.", "DIR");
    QCommandLineOption headless("headless", "Runs without a window, even on a desktop; the log goes to stdout.");
    QCommandLineOption config("config",
                              "Reads and writes the settings in FILE instead of ~/.config/lantaini, so that "
                              "several sites can run side by side.",
                              "FILE");
    QCommandLineOption qr("qr", "Prints the first address that is not loopback as a QR code on stdout once the "
                                "server listens, for a phone to read from the terminal.");
    parser.addOptions({help, version, port, root, headless, config, qr});

    TCommandLine line;
    std::string program = Argc > 0 ? ExtractFileName(Argv[0]) : "lantanad";
    // The help is filled in before parsing, so a refused command line carries it too. The first
    // line of helpText() gives way to a usage line built here.
    QString text = parser.helpText();
    // The parser names the program only when the toolkit runs already.
    line.Help = "Usage: " + program + " [options]\n" + Utf8(text.mid(text.indexOf('\n') + 1));

    QStringList arguments;
    for (int i = 0; i < Argc; ++i)
        arguments << QString::fromLocal8Bit(Argv[i]);
    auto refuse = [&line](const QString& Reason) {
        line.Action = TCommandLine::Refuse;
        line.Error = Utf8(Reason);
        return line;
    };
    // parse() only reports an error, where process() would print it and end the program.
    if (!parser.parse(arguments))
        return refuse(parser.errorText());
    if (!parser.positionalArguments().isEmpty())
        return refuse("Unexpected argument '" + parser.positionalArguments().first() + "'.");
    // Help and version come before the option values, so "--help --port abc" still shows the help.
    if (parser.isSet(help)) {
        line.Action = TCommandLine::ShowHelp;
        return line;
    }
    if (parser.isSet(version)) {
        line.Action = TCommandLine::ShowVersion;
        return line;
    }
    if (parser.isSet(port)) {
        QString value = parser.value(port);
        if (!IsPortNumber(value))
            return refuse("Invalid port '" + value + "': a number from 1 to 65535 is needed.");
        line.Port = Utf8(value);
    }
    if (parser.isSet(root)) {
        if (parser.value(root).isEmpty())
            return refuse("Empty value for '--root': a folder is needed.");
        // cleanPath drops a trailing slash, except from the root folder: from /srv, both "site"
        // and "site/" become /srv/site and then /srv/site/, while "/" stays as it is.
        line.Root = Utf8(AbsolutePath(parser.value(root)));
        if (line.Root.back() != '/')
            line.Root += '/';
    }
    if (parser.isSet(config)) {
        if (parser.value(config).isEmpty())
            return refuse("Empty value for '--config': a file is needed.");
        line.Config = Utf8(AbsolutePath(parser.value(config)));
    }
    line.Headless = parser.isSet(headless);
    line.Qr = parser.isSet(qr);
    return line;
}
