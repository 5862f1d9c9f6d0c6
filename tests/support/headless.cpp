#include "headless.h"

#include "fieldlimit.h"

namespace tln {

QString HeadlessControls::text(const Field &field) const
{
    return m_texts.at(fieldPosition(field));
}

void HeadlessControls::setText(const Field &field, const QString &given)
{
    const QString text = given.left(MaxTextLength);
    QString &current = m_texts.at(fieldPosition(field));
    if (current == text)
        return; // the same text raises no change event
    current = text;
    if (keepJournal)
        journal << QString::fromLatin1(field.box) + u'=' + text;
    // The change event, delivered synchronously.
    LimitField(*this, field);
    if (onChange)
        onChange(field);
}

void HeadlessControls::setBusy(bool busy)
{
    m_busy = busy;
    if (keepJournal)
        journal << (busy ? QStringLiteral("busy") : QStringLiteral("idle"));
}

} // namespace tln
