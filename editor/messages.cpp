#include "messages.h"

namespace tln {

void MessageBoxSink::show(QWidget *parent, const Message &message)
{
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a file name is never taken for markup
    box.exec();
}

bool MessageBoxSink::ask(QWidget *parent, const Message &message)
{
    QMessageBox box(
        message.icon, message.title, message.text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace tln
