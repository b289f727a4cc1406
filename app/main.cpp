// Program start: settle the code page and the key, open Form1, run the event loop.
#include "app/form1.h"
#include "app/startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavocrypt"));
    QApplication::setApplicationVersion(QStringLiteral(TAVOCRYPT_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavocrypt"));

    tavo::TForm1 Form1(tavo::PrepareStart());
    Form1.show();
    return QApplication::exec();
}
