#pragma once
// What a test case of the loading and saving routines starts from: a fresh
// temporary folder, the path of a save state in it (not made yet) and the
// fault seam disarmed; afterwards the seam is disarmed again and the folder
// goes with everything in it.
//
// A Qt Test class derives from FileCase instead of QObject. Qt Test finds
// init() and cleanup() here by their names and runs them around every test
// function; they are protected slots, which Qt Test never runs as test
// functions itself. A class that needs more declares its own init() or
// cleanup() and calls FileCase's from it.

#include "files.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tln::testing {

class FileCase : public QObject {
    Q_OBJECT

protected slots:
    void init();
    void cleanup();

protected:
    // The path as a message names it: with the system's own separators.
    QString shownPath() const;

    std::optional<TempFolder> m_dir;
    QString m_path; // game.zst in m_dir
};

} // namespace tln::testing
