// The yardstick for the editor's start-up: an empty Qt main window, shown
// the same way, so the editor's own cost can be told from Qt's.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Empty Qt Window"));
    window.resize(592, 288);
    window.show();
    return QApplication::exec();
}
