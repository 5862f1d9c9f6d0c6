#pragma once
// Editor controls without a window: fourteen boxes in memory whose change
// event calls LimitField with the box's limit, just as the window's does.

#include "controls.h"

#include <QStringList>
#include <array>
#include <functional>

namespace tln {

class HeadlessControls : public EditorControls {
public:
    QString text(const Field &field) const override;
    void setText(const Field &field, const QString &text) override;
    bool maxOutMoney() const override { return m_money; }
    void setBusy(bool busy) override;

    void setMaxOutMoney(bool checked) { m_money = checked; }
    bool busy() const { return m_busy; }

    // When keepJournal is set, every change of a text and of the pointer is
    // recorded in order ("txtWood=999", "busy", "idle"), so tests can check
    // the order of events.
    bool keepJournal = false;
    QStringList journal;

    // Called from inside each change event, after the limit ran; lets a test
    // observe the state at that moment.
    std::function<void(const Field &)> onChange;

private:
    std::array<QString, FieldCount> m_texts;
    bool m_money = false;
    bool m_busy = false;
};

} // namespace tln
