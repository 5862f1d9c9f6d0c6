// The controls behaviour suite run against the real editor window: loading,
// saving and the limits see its widgets just as they see the in-memory
// controls.

#include "controls_suite.h"
#include "windowharness.h"

#include <QApplication>
#include <QTest>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    tln::testing::WindowHarness harness;
    if (!QTest::qWaitForWindowExposed(&harness.window()))
        return 1;
    tln::testing::ControlsSuite suite(harness);
    return QTest::qExec(&suite, argc, argv);
}
