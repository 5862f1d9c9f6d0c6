#pragma once
// What the window tests share besides the support library: a recorder standing in
// for the message boxes, and a box of the real window by its name.

#include "boxes.h"
#include "files.h"
#include "frmeditor.h"
#include "messages.h"
#include "states.h"

#include <QLineEdit>
#include <QList>

#include <functional>

namespace tln::testing {

// What Exit says before the window closes.
inline const QString Goodbye = QStringLiteral("Bye and thank you for using Tillvane Editor");

// Records each message instead of showing a modal box.
class MessageRecorder : public MessageSink {
public:
    void show(QWidget *parent, const Message &message) override
    {
        Q_UNUSED(parent);
        shown << message;
        if (onShow)
            onShow(message);
    }

    bool ask(QWidget *parent, const Message &message) override
    {
        Q_UNUSED(parent);
        asked << message;
        if (onAsk)
            onAsk(message);
        return answer;
    }

    QList<Message> shown;
    // Runs while the "box" is up, to look at the window at that moment.
    std::function<void(const Message &)> onShow;
    // Questions asked, and the answer given to each (true is Yes).
    QList<Message> asked;
    bool answer = false;
    // Runs while the question is up, as another program might act then.
    std::function<void(const Message &)> onAsk;
};

inline QLineEdit *box(const frmEditor &window, const char *name)
{
    return window.box(field(name));
}

} // namespace tln::testing
