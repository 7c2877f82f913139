/*
 * Spells the boxed flag as the digit a boolean element carries.
 */
#include "shell/weblog/KRBoolean.h"

QString KRBoolean::description() const
{
    return m_value ? QStringLiteral("1") : QStringLiteral("0");
}
