#include "common.h"

#include <cerrno>
#include <cstring>

namespace tln::file {

namespace {

StepHook &hook()
{
    static StepHook h;
    return h;
}

// What both systems' error numbers say alike (the Windows layer turns its
// codes into these numbers where they mean the same).
QString commonPhrase(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT:
        return QStringLiteral("there is no such file");
    case ENOTDIR:
        return QStringLiteral("a part of the path is not a folder");
    case ELOOP:
        return QStringLiteral("the path holds a loop of links");
    case ENAMETOOLONG:
        return QStringLiteral("the name is too long");
    case EACCES:
    case EPERM:
        return QStringLiteral("permission denied");
    case ENOSPC:
        return QStringLiteral("no space left on device");
    case EIO:
        return QStringLiteral("input/output error");
    default:
        return {};
    }
}

// A hold passes when the other program lets go, so each phrase ends in
// "try again". The holder is named only as far as the system tells: a
// virus scanner or a sync client holds files as often as the game does.
QString holdPhrase(Hold hold)
{
    switch (hold) {
    case Hold::DeniesReading:
        return QStringLiteral(
            "another program has the file open and does not let others read it; try again");
    case Hold::DeniesWriting:
        return QStringLiteral(
            "another program has the file open and does not let others write it; try again");
    case Hold::LocksReading:
        return QStringLiteral("another program has locked the file's data and does not let "
                              "others read it; try again");
    case Hold::LocksWriting:
        return QStringLiteral("another program has locked the file's data and does not let "
                              "others write it; try again");
    case Hold::Deleting:
        return QStringLiteral("another program is deleting or replacing the file; try again");
    case Hold::Unknown:
        break;
    }
    return QStringLiteral(
        "another program has the file open and has not let go of it yet; try again");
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
    case Why::Replaced:
        return QStringLiteral("another program put another file in its place");
    case Why::Gone:
        return QStringLiteral("another program moved or deleted it");
    case Why::Held:
        return holdPhrase(result.hold);
    case Why::NoDrive:
        return QStringLiteral("there is no such drive");
    case Why::System:
        break;
    }
    if (QString phrase = detail::describeSystem(result); !phrase.isEmpty())
        return phrase;
    if (QString phrase = commonPhrase(result.errorNumber); !phrase.isEmpty())
        return phrase;
    return detail::asPhrase(QString::fromLocal8Bit(std::strerror(result.errorNumber)));
}

QString detail::asPhrase(QString sentence)
{
    sentence = sentence.trimmed();
    while (sentence.endsWith(u'.'))
        sentence.chop(1);
    if (sentence.size() > 1 && sentence[0].isUpper() && sentence[1].isLower())
        sentence[0] = sentence[0].toLower();
    return sentence;
}

} // namespace tln::file
