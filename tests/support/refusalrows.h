#pragma once
// The Qt Test rows shared by the load and save refusal tests, and the check
// of an outcome against one of them. The paths of these kinds are made by
// badTarget (badtargets.h).

#include "outcome.h"

#include <QTest>

#include <cerrno>

namespace tln::testing {

// The columns: the kind of path, the problem the outcome names and its
// detail: for a failed step of the file layer its reason and error number,
// for a compressed file its format.
inline void addBadTargetRows()
{
    using P = Outcome::Problem;
    using W = file::Why;
    using C = Compression;
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("problem");
    QTest::addColumn<int>("why");
    QTest::addColumn<int>("errorNumber");
    const auto row = [](const char *name, P p, W w = W::None, int e = 0) {
        QTest::newRow(name) << QString::fromLatin1(name) << int(p) << int(w) << e;
    };
    const auto compressed = [](const char *name, C c) {
        QTest::newRow(name) << QString::fromLatin1(name) << int(P::Compressed) << int(c) << 0;
    };
    compressed("Zstandard", C::Zstandard);
    compressed("skippable frame 50", C::ZstandardOrLz4);
    compressed("skippable frame 5A", C::ZstandardOrLz4);
    compressed("skippable frame 5F", C::ZstandardOrLz4);
    compressed("LZ4", C::Lz4);
    compressed("legacy LZ4", C::Lz4);
    compressed("gzip", C::Gzip);
    compressed("xz", C::Xz);
    compressed("bzip2", C::Bzip2);
    compressed("bzip2 of the smallest blocks", C::Bzip2);
    compressed("zip", C::Zip);
    compressed("gzip of a save state", C::Gzip);
    compressed("xz of a save state", C::Xz);
    compressed("Zstandard of a save state", C::Zstandard);
    row("missing", P::File, W::System, ENOENT);
    row("folder", P::File, W::Folder);
    row("fifo", P::File, W::Fifo);
    row("device", P::File, W::Device);
    row("socket", P::File, W::Socket);
    row("empty", P::TooShort);
    row("short", P::TooShort);
    row("one byte short", P::TooShort);
    row("dangling link", P::File, W::System, ENOENT);
    row("link to folder", P::File, W::Folder);
    row("loop of links", P::File, W::System, ELOOP);
    row("name too long", P::File, W::System, ENAMETOOLONG);
    row("name with a NUL", P::File, W::BadName);
#ifndef _WIN32
    row("name that is not UTF-8", P::File, W::BadName);
#endif
    row("permission denied", P::File, W::System, EACCES);
#ifdef _WIN32
    // Windows' device names and namespaces, refused by their name before
    // anything is opened.
    const auto device = [](const char *name, const char *path) {
        QTest::newRow(name) << QStringLiteral("device name ") + QString::fromUtf8(path)
                            << int(P::File) << int(W::Device) << 0;
    };
    device("NUL", "NUL");
    device("con.zst in a folder", "<dir>/con.zst");
    device("COM1 with an extension", "<dir>\\COM1.zst");
    device("LPT9", "<dir>/LPT9");
    device("nul with a space before its extension", "<dir>/nul .zst");
    device("COM superscript one", "<dir>/COM\u00B9");
    device("device namespace", "\\\\.\\NUL");
    device("pipe namespace", "\\\\.\\pipe\\tln");
    device("GLOBALROOT", "\\\\?\\GLOBALROOT\\Device\\Null");
    // Only drive and share paths are files: anything else is refused by its
    // name too, before an open could reach a device or connect to a pipe.
    device("a physical drive", "\\\\?\\PhysicalDrive0");
    device("a pipe by its literal name", "\\\\?\\pipe\\tln");
    device("a volume", "\\\\?\\C:");
    device("a server's pipe", "\\\\localhost\\pipe\\tln");
    device("a server's mailslot", "\\\\localhost\\mailslot\\tln");
#endif
}

// Checks an outcome against a row of addBadTargetRows.
inline bool isRefusal(const Outcome &o, int problem, int why, int errorNumber)
{
    if (o.status() != Outcome::Status::Failed || int(o.problem()) != problem)
        return false;
    if (o.problem() == Outcome::Problem::Compressed)
        return int(o.compression()) == why;
    return o.problem() != Outcome::Problem::File
        || (int(o.cause().why) == why && o.cause().errorNumber == errorNumber);
}

} // namespace tln::testing
