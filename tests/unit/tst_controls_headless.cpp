// The controls behaviour suite run against the in-memory controls.

#include "controls_suite.h"
#include "headless.h"

#include <QCoreApplication>
#include <QTest>

#include <array>

namespace {

class HeadlessHarness : public tln::testing::ControlsHarness {
public:
    HeadlessHarness()
    {
        m_controls.onChange = [this](const tln::Field &f) { ++m_events.at(tln::fieldPosition(f)); };
    }

    void reset() override
    {
        for (const tln::Field &f : tln::FieldMap)
            m_controls.setText(f, QString());
        m_controls.setMaxOutMoney(false);
        m_controls.setBusy(false);
        m_events.fill(0);
    }
    tln::EditorControls &controls() override { return m_controls; }
    void setMaxOutMoney(bool checked) override { m_controls.setMaxOutMoney(checked); }
    bool busy() const override { return m_controls.busy(); }
    int changeEvents(const tln::Field &f) const override
    {
        return m_events.at(tln::fieldPosition(f));
    }

private:
    tln::HeadlessControls m_controls;
    std::array<int, tln::FieldCount> m_events{};
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HeadlessHarness harness;
    tln::testing::ControlsSuite suite(harness);
    return QTest::qExec(&suite, argc, argv);
}
