#pragma once
// What a test case of the loading and saving routines starts from: a fresh
// temporary folder, the path of a save state in it (not made yet) and the
// fault seam disarmed; afterwards the seam is disarmed again and the folder
// goes with everything in it.
//
// A Qt Test class derives from QObject and FileCase and calls
// QVERIFY(startCase()) in its init() and endCase() in its cleanup().

#include "files.h"

#include <QString>

#include <optional>

namespace tln::testing {

class FileCase {
protected:
    // False when no temporary folder could be made.
    bool startCase();
    void endCase();

    // The path as a message names it: with the system's own separators.
    QString shownPath() const;

    std::optional<TempFolder> m_dir;
    QString m_path; // game.zst in m_dir
};

} // namespace tln::testing
