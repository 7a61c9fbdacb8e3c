#pragma once
// A password as the agent keeps and sends it. Header only: the programs that
// use it link the AMP library, which the other test programs need not.
#include "ScrambledPassword.h"

#include <QString>

inline QString Scrambled(const QString& strPlain = QStringLiteral("secret"))
{
    return CScrambledPassword(strPlain).Text();
}
