#pragma once
// What the Linux and the Windows file layers share, for their own use: the
// step hook and the phrases for the layer's own reasons. Each layer gives the
// phrase for its system's error numbers.

#include "filelayer.h"

#include <chrono>
#include <optional>
#include <thread>

namespace tln::file::detail {

// Runs the test hook for a step; a step the hook fails reports an
// input/output error.
Result enter(std::string_view step);

// The phrase for an error number of this system, or an empty text when the
// phrase both systems give (there is no such file, permission denied...) or
// the C library's own words will do.
QString describeSystem(int errorNumber);

// Takes a lock, waiting a short while for another copy of the editor to let
// go (a load or save holds it for milliseconds): tryOnce() answers the
// outcome, or nothing when another holds a lock in the way. After a second
// of that, Locked.
template <typename TryOnce> Result waitForLock(TryOnce tryOnce)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (;;) {
        if (const std::optional<Result> r = tryOnce())
            return *r;
        if (std::chrono::steady_clock::now() >= deadline)
            return Result{Why::Locked, 0};
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A system's sentence as a phrase after a colon: no full stop, and a
// capital dropped unless the word is all capitals ("NTFS").
QString asPhrase(QString sentence);

} // namespace tln::file::detail
