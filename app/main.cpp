// The program: the editor window and the event loop, nothing else.

#include "appinfo.h"
#include "frmeditor.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromLatin1(tln::AppName));
    QApplication::setApplicationVersion(QString::fromLatin1(tln::AppVersion));

    tln::frmEditor editor;
    editor.show();
    return QApplication::exec();
}
