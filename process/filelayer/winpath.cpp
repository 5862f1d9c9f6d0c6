#include "winpath.h"

#include <QStringList>

#include <cerrno>

namespace tln::file::win {

namespace {

bool startsWith(QStringView text, QStringView prefix)
{
    return text.startsWith(prefix, Qt::CaseInsensitive);
}

bool isDriveLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

Result refused(Why why)
{
    return Result{why, 0};
}

// An absolute path split into its root ("C:" or "\\server\share", or for
// the \\?\ form "\\?\C:" or "\\?\UNC\server\share") and the rest after it.
struct Rooted {
    Result result;
    QString root;
    QString rest;
    bool literal = false; // \\?\: each part is taken exactly as written
};

Rooted deviceRoot()
{
    Rooted r;
    r.result = refused(Why::Device);
    return r;
}

SystemPath refusedPath(Result why)
{
    SystemPath p;
    p.result = why;
    return p;
}

// "server\share\rest" of a share path: the root and the rest, or a
// refusal as a device for no share at all and for the pipes' and
// mailslots' own shares.
Rooted shareOf(QStringView afterSlashes, const QString &prefix)
{
    const qsizetype serverEnd = afterSlashes.indexOf(u'\\');
    if (serverEnd <= 0)
        return deviceRoot();
    qsizetype shareEnd = afterSlashes.indexOf(u'\\', serverEnd + 1);
    if (shareEnd < 0)
        shareEnd = afterSlashes.size();
    const QStringView share = afterSlashes.mid(serverEnd + 1, shareEnd - serverEnd - 1);
    if (share.isEmpty())
        return deviceRoot();
    // \\server\pipe\x is a named pipe, \\server\mailslot\x a mailslot.
    if (share.compare(u"PIPE", Qt::CaseInsensitive) == 0
        || share.compare(u"MAILSLOT", Qt::CaseInsensitive) == 0)
        return deviceRoot();
    return Rooted{
        {}, prefix + afterSlashes.left(shareEnd).toString(), afterSlashes.mid(shareEnd).toString()};
}

// Splits an absolute path (separators already backslashes); a relative one
// is a device here, as the caller has made every relative path absolute.
Rooted rootOf(const QString &path)
{
    if (startsWith(path, u"\\??\\") || startsWith(path, u"\\\\.\\"))
        return deviceRoot();
    if (startsWith(path, u"\\\\?\\")) {
        const QStringView rest = QStringView(path).mid(4);
        Rooted r;
        if (startsWithDrive(rest) && rest.size() >= 3 && rest[2] == u'\\')
            r = Rooted{
                {}, QStringLiteral("\\\\?\\") + rest.left(2).toString(), rest.mid(2).toString()};
        else if (startsWith(rest, u"UNC\\"))
            r = shareOf(rest.mid(4), QStringLiteral("\\\\?\\UNC\\"));
        else // \\?\GLOBALROOT, \\?\C:, \\?\PhysicalDrive0, \\?\pipe\x, \\?\Volume{...}
            return deviceRoot();
        r.literal = true;
        return r;
    }
    if (startsWith(path, u"\\\\"))
        return shareOf(QStringView(path).mid(2), QStringLiteral("\\\\?\\UNC\\"));
    if (startsWithDrive(path) && path.size() >= 3 && path[2] == u'\\')
        return Rooted{{}, QStringLiteral("\\\\?\\") + path.left(2), path.mid(2)};
    return deviceRoot();
}

// The root alone of an absolute path in plain form: "C:" or "\\s\share".
QString plainRootOf(const QString &path)
{
    const Rooted r = rootOf(path);
    if (!r.result.ok())
        return {};
    if (startsWith(path, u"\\\\?\\"))
        return r.root; // taken as it is
    if (r.root.startsWith(u"\\\\?\\UNC\\"))
        return QStringLiteral("\\\\") + r.root.mid(8);
    return r.root.mid(4);
}

} // namespace

bool startsWithDrive(QStringView path)
{
    return path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':';
}

QString plainForm(QString path)
{
    path.replace(u'/', u'\\');
    if (startsWith(path, u"\\\\?\\UNC\\"))
        path = QStringLiteral("\\\\") + path.mid(8);
    else if (startsWith(path, u"\\\\?\\"))
        path = path.mid(4);
    while (path.size() > 3 && path.endsWith(u'\\'))
        path.chop(1);
    return path;
}

bool isDeviceName(QString name)
{
    name = name.section(u'.', 0, 0).trimmed().toUpper();
    static const QStringList plain{QStringLiteral("CON"), QStringLiteral("PRN"),
        QStringLiteral("AUX"), QStringLiteral("NUL"), QStringLiteral("CONIN$"),
        QStringLiteral("CONOUT$"), QStringLiteral("CLOCK$")};
    if (plain.contains(name))
        return true;
    if (name.size() == 4 && (name.startsWith(u"COM") || name.startsWith(u"LPT"))) {
        const QChar n = name.at(3);
        return (n >= u'1' && n <= u'9') || n == u'\u00B9' || n == u'\u00B2' || n == u'\u00B3';
    }
    return false;
}

SystemPath systemPath(const QString &given, const CurrentFolder &current)
{
    if (given.contains(QChar(u'\0')))
        return refusedPath(refused(Why::BadName));
    QString path = given;
    path.replace(u'/', u'\\');

    // Made absolute as Windows makes it: from the current folder, that of
    // the drive for "D:name", its root for "\name".
    const bool absolute = startsWith(path, u"\\\\") || startsWith(path, u"\\??\\")
        || (startsWithDrive(path) && path.size() >= 3 && path[2] == u'\\');
    if (!absolute) {
        const QChar drive = startsWithDrive(path) ? path[0].toUpper() : QChar();
        QString base = current ? current(drive) : QString();
        base.replace(u'/', u'\\');
        if (startsWithDrive(path))
            path = (base.isEmpty() ? path.left(2) : base) + u'\\' + path.mid(2);
        else if (path.startsWith(u'\\'))
            path = plainRootOf(base) + path;
        else
            path = base + u'\\' + path;
    }

    const Rooted rooted = rootOf(path);
    if (!rooted.result.ok())
        return refusedPath(rooted.result);
    SystemPath out;
    out.endsInSeparator = path.endsWith(u'\\');
    QStringList parts;
    for (const QString &part : rooted.rest.split(u'\\', Qt::SkipEmptyParts)) {
        if (part == u"." || part == u"..") {
            // Windows passes \\?\ paths on as they are, and no file system
            // has a file of either name.
            if (rooted.literal)
                return refusedPath(refused(Why::BadName));
            if (part == u".." && !parts.isEmpty())
                parts.removeLast(); // never above the drive or the share
            continue;
        }
        parts << part;
    }
    for (const QString &part : std::as_const(parts)) {
        if (isDeviceName(part))
            return refusedPath(refused(Why::Device));
        if (!rooted.literal && (part.endsWith(u'.') || part.endsWith(u' ')))
            return refusedPath(refused(Why::BadName));
        // No Windows file system keeps a longer name in a folder.
        if (part.size() > 255)
            return refusedPath(Result{Why::System, ENAMETOOLONG});
    }
    // Without a separator at its end: the open tells a folder, which may be
    // named so, from a file, which may not.
    out.path = rooted.root + u'\\' + parts.join(u'\\');
    return out;
}

} // namespace tln::file::win
