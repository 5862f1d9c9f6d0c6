#include "outcomefacts.h"

#include <QMap>

namespace tln::testing {

QStringList valueLabels(ValueSet values)
{
    QStringList named;
    for (std::size_t i = 0; i < ValueCount; ++i) {
        if (values[i])
            named << QString::fromLatin1(valueName(i).data(), qsizetype(valueName(i).size()));
    }
    return named;
}

QString factsOf(const Outcome &o)
{
    using P = Outcome::Problem;
    static const QMap<P, QString> problems{{P::None, "None"}, {P::NoFile, "NoFile"},
        {P::File, "File"}, {P::TooShort, "TooShort"}, {P::Compressed, "Compressed"},
        {P::NotAsSaved, "NotAsSaved"}, {P::WriteFailed, "WriteFailed"},
        {P::NotReadBack, "NotReadBack"}, {P::GoneAfterWrite, "GoneAfterWrite"},
        {P::ValuesChanged, "ValuesChanged"}, {P::OtherFile, "OtherFile"},
        {P::OtherDevice, "OtherDevice"}};
    using W = file::Why;
    static const QMap<W, QString> whys{{W::None, "None"}, {W::System, "System"},
        {W::BadName, "BadName"}, {W::Folder, "Folder"}, {W::Fifo, "Fifo"}, {W::Device, "Device"},
        {W::Socket, "Socket"}, {W::ReadOnly, "ReadOnly"}, {W::Locked, "Locked"},
        {W::EndedEarly, "EndedEarly"}, {W::Replaced, "Replaced"}, {W::Gone, "Gone"},
        {W::Held, "Held"}};
    switch (o.status()) {
    case Outcome::Status::Done:
        return {};
    case Outcome::Status::NoFile:
        return QStringLiteral("NoFile");
    case Outcome::Status::Changed:
        return QStringLiteral("Changed/") + problems.value(o.problem());
    case Outcome::Status::Failed:
        break;
    }
    if (o.problem() == P::File || o.problem() == P::GoneAfterWrite || o.problem() == P::WriteFailed)
        return problems.value(o.problem()) + u'/' + whys.value(o.cause().why);
    return problems.value(o.problem());
}

} // namespace tln::testing
