#pragma once
// The window's message boxes go through one small interface, so that tests
// can record them instead of blocking on a modal box.

#include <QMessageBox>
#include <QString>

class QWidget;

namespace tln {

struct Message {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString title;
    QString text;
};

class MessageSink {
public:
    virtual ~MessageSink() = default;
    // Shows the message modally with one OK button and returns when it is
    // dismissed.
    virtual void show(QWidget *parent, const Message &message) = 0;
    // Asks a question modally with Yes and No buttons; No is the default
    // and what Escape gives. Returns true for Yes.
    virtual bool ask(QWidget *parent, const Message &message) = 0;
};

// The real thing: a modal QMessageBox.
class MessageBoxSink : public MessageSink {
public:
    void show(QWidget *parent, const Message &message) override;
    bool ask(QWidget *parent, const Message &message) override;
};

} // namespace tln
