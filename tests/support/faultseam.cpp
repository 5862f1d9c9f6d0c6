#include "faultseam.h"

#include "filelayer/filelayer.h"

namespace tln::testing {

namespace {

struct Seam {
    int failAt = 0;
    int seen = 0;
    bool fired = false;
    FileStepAction action;
};

Seam &seam()
{
    static Seam s;
    return s;
}

bool step(std::string_view name)
{
    Seam &s = seam();
    ++s.seen;
    const bool proceed = !s.action || s.action(name, s.seen);
    if (!proceed || s.seen == s.failAt) {
        s.fired = true;
        return false;
    }
    return true;
}

// Once a test uses the seam, every step is counted.
void install()
{
    file::setStepHook(step);
}

} // namespace

void failFileOperation(int n)
{
    Seam &s = seam();
    s.failAt = n;
    s.seen = 0;
    s.fired = false;
    install();
}

int fileOperationsSeen()
{
    return seam().seen;
}

bool fileFaultFired()
{
    return seam().fired;
}

void actAtFileStep(FileStepAction action)
{
    seam().action = std::move(action);
    install();
}

} // namespace tln::testing
