#pragma once
// What the window tests share: a recorder standing in for the message boxes,
// generated save states, and small look-ups in the real window.

#include "fieldmap.h"
#include "frmeditor.h"
#include "messages.h"

#include <QByteArray>
#include <QFile>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QTest>

#include <functional>

namespace tln::testing {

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
        return answer;
    }

    QList<Message> shown;
    // Runs while the "box" is up, to look at the window at that moment.
    std::function<void(const Message &)> onShow;
    // Questions asked, and the answer given to each (true is Yes).
    QList<Message> asked;
    bool answer = false;
};

inline const Field &field(const char *box)
{
    const Field *f = findField(box);
    if (!f)
        qFatal("no text box is named %s", box);
    return *f;
}

// A save state whose bytes follow a pattern repeating only every 251 bytes,
// so a byte written to the wrong place shows up.
inline QByteArray patternedState(int seed = 0)
{
    QByteArray state(MinimumStateSize, Qt::Uninitialized);
    for (qint64 i = 0; i < state.size(); ++i)
        state[i] = static_cast<char>(((i + seed) % 251 * 97 + 13) & 0xFF);
    return state;
}

// Stores a value as the game does: one byte, or a word low byte first.
inline void setField(QByteArray &state, const Field &f, quint32 value)
{
    state[f.offset] = static_cast<char>(value & 0xFF);
    if (f.width == Width::Word)
        state[f.offset + 1] = static_cast<char>((value >> 8) & 0xFF);
}

inline quint32 fieldValue(const QByteArray &state, const Field &f)
{
    const auto byte = [&](qint64 at) { return quint32(quint8(state[at])); };
    return f.width == Width::Byte ? byte(f.offset) : byte(f.offset) | (byte(f.offset + 1) << 8);
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline QLineEdit *box(const frmEditor &window, const char *name)
{
    return window.box(field(name));
}

} // namespace tln::testing
