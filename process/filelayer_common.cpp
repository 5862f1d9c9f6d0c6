#include "filelayer_common.h"

#include <cerrno>
#include <cstring>

namespace tln::file {

namespace {

StepHook &hook()
{
    static StepHook h;
    return h;
}

} // namespace

void setStepHook(StepHook h)
{
    hook() = std::move(h);
}

Result detail::enter(std::string_view step)
{
    if (hook() && !hook()(step))
        return Result{Why::System, EIO};
    return {};
}

QString describe(const Result &result)
{
    switch (result.why) {
    case Why::None:
        return QStringLiteral("no error");
    case Why::BadName:
        return QStringLiteral("its name cannot be passed to the system exactly as it is written");
    case Why::Folder:
        return QStringLiteral("it is a folder, not a save state");
    case Why::Fifo:
        return QStringLiteral("it is a named pipe (FIFO), not a save state");
    case Why::Device:
        return QStringLiteral("it is a device, not a save state");
    case Why::Socket:
        return QStringLiteral("it is a socket, not a save state");
    case Why::ReadOnly:
        return QStringLiteral("the file may only be read");
    case Why::Locked:
        return QStringLiteral("another program holds a lock on it; try again");
    case Why::EndedEarly:
        return QStringLiteral("the file ended early, so another program may be writing it");
    case Why::CutShort:
        return QStringLiteral("another program cut the file short while it was being saved");
    case Why::Replaced:
        return QStringLiteral("another program replaced the file while it was being saved");
    case Why::System:
        break;
    }
    if (QString phrase = detail::describeSystem(result.errorNumber); !phrase.isEmpty())
        return phrase;
    // The C library's words, as a phrase after a colon.
    QString text = QString::fromLocal8Bit(std::strerror(result.errorNumber));
    if (text.size() > 1 && text[0].isUpper() && text[1].isLower())
        text[0] = text[0].toLower();
    return text;
}

} // namespace tln::file
