#pragma once
// The controls behaviour suite's view of the real editor window: its text
// boxes, its check box and the program's pointer.

#include "controlsharness.h"
#include "frmeditor.h"

#include <QCheckBox>
#include <QCursor>
#include <QGuiApplication>
#include <QLineEdit>

#include <array>

namespace tln::testing {

class WindowHarness : public ControlsHarness {
public:
    WindowHarness()
    {
        // Connected after the window's own handler, so a count is taken once
        // the limit has run, as for the in-memory controls.
        for (const Field &f : FieldMap) {
            QObject::connect(m_window.box(f), &QLineEdit::textChanged, &m_window,
                [this, &f] { ++m_events.at(fieldPosition(f)); });
        }
        m_window.show();
    }

    void reset() override
    {
        for (const Field &f : FieldMap)
            m_window.box(f)->clear();
        setMaxOutMoney(false);
        m_window.setBusy(false);
        m_events.fill(0);
    }

    EditorControls &controls() override { return m_window; }

    void setMaxOutMoney(bool checked) override { m_window.moneyBox()->setChecked(checked); }

    bool busy() const override
    {
        const QCursor *cursor = QGuiApplication::overrideCursor();
        return cursor && cursor->shape() == Qt::WaitCursor;
    }

    int changeEvents(const Field &f) const override { return m_events.at(fieldPosition(f)); }

    frmEditor &window() { return m_window; }

private:
    frmEditor m_window;
    std::array<int, FieldCount> m_events{};
};

} // namespace tln::testing
