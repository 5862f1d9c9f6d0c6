#pragma once
// What the loading, saving and limit routines need of any set of editor
// controls, checked through a ControlsHarness: the in-memory controls and the
// real window run the same cases.
//
// To run it (it is part of the support library), in main():
//     MyHarness harness;
//     tln::testing::ControlsSuite suite(harness);
//     return QTest::qExec(&suite, argc, argv);

#include "controlsharness.h"

#include "files.h"
#include <QObject>

#include <optional>

namespace tln::testing {

class ControlsSuite : public QObject {
    Q_OBJECT

public:
    explicit ControlsSuite(ControlsHarness &harness, QObject *parent = nullptr);

private slots:
    void init();

    // Change events and limits.
    void changeEventRunsInsideSetText_data();
    void changeEventRunsInsideSetText();
    void sameTextRaisesNoChangeEvent();
    void eachBoxUsesItsOwnLimit_data();
    void eachBoxUsesItsOwnLimit();
    void textRoundTrips_data();
    void textRoundTrips();
    void longTextIsCut_data();
    void longTextIsCut();

    // What loading and saving see of the controls.
    void maxOutMoney_data();
    void maxOutMoney();
    void busyWhileWorking_data();
    void busyWhileWorking();
    void loadFillsBoxesInOrderAndClamps();
    void failedLoadKeepsEveryBox_data();
    void failedLoadKeepsEveryBox();
    void saveStoresWhatTheBoxesShow();

private:
    ControlsHarness &m_harness;
    std::optional<TempFolder> m_dir; // a fresh one for every case
};

} // namespace tln::testing
