#pragma once

#include "core/evaluation/decimal.h"

#include <QLocale>
#include <QString>

// A decimal written in the C locale ("-12.10"), for test tables.
inline evaluation::Decimal dec(const char* text)
{
    const auto value = evaluation::Decimal::parse(QString::fromLatin1(text), QLocale::c());
    if (!value)
        qFatal("bad test constant %s", text);
    return *value;
}
