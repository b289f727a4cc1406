// SPDX-License-Identifier: MIT
// Program start: read the command line, settle the code page and the key, open
// Form1, run the event loop.
#include "app/form1.h"
#include "app/startup.h"

#include <QApplication>
#include <QCommandLineParser>

#include <cstdio>
#include <cstdlib>

namespace {

void Describe(QCoreApplication& application, QCommandLineParser& parser) {
    application.setApplicationName(QStringLiteral("tavocrypt"));
    application.setApplicationVersion(QStringLiteral(TAVOCRYPT_VERSION));
    parser.setApplicationDescription(
        QStringLiteral("Encrypts a text into one line of cipher text, and back, in a window.\n"
                       "The command line is tavocrypt-cli; see tavocrypt(1)."));
    parser.addHelpOption();
    parser.addVersionOption();
}

bool HasDisplay() {
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (const char* value = std::getenv(name); value && *value)
            return true;
    return false;
}

} // namespace

int main(int argc, char** argv) {
    {
        // --help and --version need no display, so they come before the window's
        // application object.
        QCoreApplication probe(argc, argv);
        QCommandLineParser parser;
        Describe(probe, parser);
        parser.parse(QCoreApplication::arguments());
        if (parser.isSet(QStringLiteral("help")))
            parser.showHelp(0);
        if (parser.isSet(QStringLiteral("version")))
            parser.showVersion();
    }
    if (!HasDisplay()) {
        std::fputs("tavocrypt: no display to open the window on: start it in a desktop session "
                   "(DISPLAY or WAYLAND_DISPLAY), or use tavocrypt-cli\n",
                   stderr);
        return 1;
    }

    QApplication application(argc, argv); // takes Qt's own options (-platform, -style)
    QApplication::setDesktopFileName(QStringLiteral("tavocrypt"));
    QCommandLineParser parser;
    Describe(application, parser);
    if (!parser.parse(QApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        const QString problem = parser.errorText().isEmpty()
                                    ? QStringLiteral("unexpected argument '%1'")
                                          .arg(parser.positionalArguments().value(0))
                                    : parser.errorText();
        std::fprintf(stderr, "tavocrypt: %s\nTry 'tavocrypt --help' for more information.\n",
                     qPrintable(problem));
        return 2;
    }
    tavo::InstallQtTranslations();

    tavo::TForm1 Form1(tavo::PrepareStart());
    Form1.show();
    return QApplication::exec();
}
