#include "messages.h"

namespace tln {

void MessageBoxSink::show(QWidget *parent, const Message &message)
{
    QMessageBox box(message.icon, message.title, message.text, QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText); // a file name is never taken for markup
    box.exec();
}

} // namespace tln
