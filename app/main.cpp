// SPDX-License-Identifier: MIT
// Program start: read the command line, settle the code page and the key, open
// Form1, run the event loop.
#include "app/form1.h"
#include "app/qt_translations.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace {

void Describe(QCoreApplication& application, QCommandLineParser& parser) {
    application.setApplicationName(QStringLiteral("tavocrypt"));
    application.setApplicationVersion(QStringLiteral(TAVOCRYPT_VERSION));
    parser.setApplicationDescription(
        QString::fromUtf8(tavo::Translate("Encrypts a text into one line of cipher text, and back, "
                                          "in a window.\nThe command line is tavocrypt-cli; see "
                                          "tavocrypt(1).")));
    parser.addHelpOption();
    parser.addVersionOption();
}

// Qt's own options (QGuiApplication, QApplication), which the application object
// takes before the window's options are parsed.
const QStringList kQtOptionsWithValue = {"platform",      "platformpluginpath",
                                         "platformtheme", "plugin",
                                         "qmljsdebugger", "qwindowgeometry",
                                         "qwindowicon",   "qwindowtitle",
                                         "session",       "style",
                                         "stylesheet",    "display",
                                         "geometry",      "title",
                                         "name",          "visual"};
const QStringList kQtFlags = {"reverse", "widgetcount", "nograb", "dograb", "sync"};

QString QtOptionName(const QString& argument) {
    QString name = argument;
    while (name.startsWith('-'))
        name.remove(0, 1);
    return argument.startsWith('-') ? name.section('=', 0, 0) : QString();
}

// The arguments without Qt's own options and their values; platformGiven says
// whether one names the platform plug-in (which needs no display).
QStringList WithoutQtOptions(const QStringList& arguments, bool& platformGiven) {
    QStringList rest{arguments.value(0)};
    for (int at = 1; at < arguments.size(); ++at) {
        const QString name = QtOptionName(arguments[at]);
        if (name == QLatin1String("platform"))
            platformGiven = true;
        if (kQtOptionsWithValue.contains(name)) {
            if (!arguments[at].contains('='))
                ++at; // its value
            continue;
        }
        if (!kQtFlags.contains(name))
            rest << arguments[at];
    }
    return rest;
}

bool HasDisplay(bool platformGiven) {
    if (platformGiven)
        return true;
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

int UsageError(const QString& problem) {
    std::fprintf(stderr, "tavocrypt: %s\n%s\n", qPrintable(problem),
                 tavo::Translate("Try 'tavocrypt --help' for more information."));
    return 2;
}

// What is wrong with the window's own arguments, or nothing.
QString ArgumentProblem(QCommandLineParser& parser, const QStringList& arguments) {
    if (!parser.parse(arguments))
        return parser.errorText();
    if (!parser.positionalArguments().isEmpty())
        return QString::fromUtf8(tavo::Translate("unexpected argument '%1'"))
            .arg(parser.positionalArguments().value(0));
    return QString();
}

} // namespace

int main(int argc, char** argv) {
    tavo::platform::KeepOutOfCoreDumps(); // the window holds typed secrets and the key
    tavo::UseTheUsersLanguage();
    bool platformGiven = false;
    {
        // --help, --version and wrong usage need no display, so they come before the
        // window's application object.
        QCoreApplication probe(argc, argv);
        tavo::InstallQtTranslations(); // Qt's own words in the help and its errors
        QCommandLineParser parser;
        Describe(probe, parser);
        const QString problem =
            ArgumentProblem(parser, WithoutQtOptions(QCoreApplication::arguments(), platformGiven));
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
        if (!problem.isEmpty())
            return UsageError(problem);
    }
    if (!HasDisplay(platformGiven)) {
        std::fprintf(stderr, "tavocrypt: %s\n",
                     tavo::Translate("no display to open the window on: start it in a desktop "
                                     "session (DISPLAY or WAYLAND_DISPLAY), or use tavocrypt-cli"));
        return 1;
    }

    QApplication application(argc, argv); // takes Qt's own options (-platform, -style)
    QApplication::setDesktopFileName(QStringLiteral("tavocrypt"));
    QCommandLineParser parser;
    Describe(application, parser);
    if (const QString problem = ArgumentProblem(parser, QApplication::arguments());
        !problem.isEmpty())
        return UsageError(problem);
    tavo::InstallQtTranslations();

    tavo::TForm1 Form1(tavo::PrepareStart());
    Form1.show();
    return QApplication::exec();
}
