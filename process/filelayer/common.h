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

// The phrase for a System result of this system, or an empty text when the
// phrase both systems give for its error number (there is no such file,
// permission denied...) or the C library's own words will do.
QString describeSystem(const Result &result);

// How long a load or save waits, all told, for what other programs hold for
// a moment: the open and every lock together share it, so the window never
// waits longer than this. Another copy of the editor holds its lock for
// milliseconds.
inline constexpr std::chrono::milliseconds HoldWait{1000};

// Tries a step until it is done or the deadline has passed: tryOnce()
// answers the outcome, or nothing while another program's hold is in the
// way; after the deadline, the answer is busy, as it is then (tryOnce may
// set it to the hold it met). At least one try is made, however late it is.
template <typename TryOnce>
Result retryUntil(
    std::chrono::steady_clock::time_point deadline, const Result &busy, TryOnce tryOnce)
{
    for (;;) {
        if (const std::optional<Result> r = tryOnce())
            return *r;
        if (std::chrono::steady_clock::now() >= deadline)
            return busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A system's sentence as a phrase after a colon: no full stop, and a
// capital dropped unless the word is all capitals ("NTFS").
QString asPhrase(QString sentence);

} // namespace tln::file::detail
