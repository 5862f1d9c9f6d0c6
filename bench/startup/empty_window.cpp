// The bare yardstick for the editor's start-up: an empty Qt main window with
// no child and no text, shown the same way, so Qt's own cost can be told from
// the editor's. It skips costs every real window pays (fonts, text, a menu
// bar); floor_window.cpp is the fairer yardstick.

#include <QApplication>
#include <QMainWindow>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Empty Qt Window"));
    window.resize(888, 432);
    window.show();
    return QApplication::exec();
}
