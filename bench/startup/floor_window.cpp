// The floor for the editor's start-up: the least any real main window pays,
// a central widget with one line of text and a menu bar with one menu, the
// central widget at the editor's fixed client size. The editor is measured
// against this, and against the bare empty window, in the same run.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QVBoxLayout>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Floor Qt Window"));
    auto *client = new QWidget(&window);
    client->setFixedSize(888, 432);
    auto *column = new QVBoxLayout(client);
    column->addWidget(new QLabel(QStringLiteral("Floor window"), client));
    window.setCentralWidget(client);
    QMenu *file = window.menuBar()->addMenu(QStringLiteral("&File"));
    file->addAction(QStringLiteral("&Exit"), &app, &QApplication::quit);
    window.show();
    return QApplication::exec();
}
