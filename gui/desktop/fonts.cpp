#include "gui/desktop/fonts.h"

#include <QStringList>

namespace fonts {

void installSubstitutions()
{
    // Liberation Sans first (metric-compatible with Arial, close to MS Sans
    // Serif's widths), DejaVu Sans where it is missing.
    const QStringList sans{QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")};
    for (const QString& family : {msSansSerif, arial, arialBlack}) {
        if (QFont::substitutes(family) != sans)
            QFont::insertSubstitutions(family, sans);
    }
}

QFont font(const QString& family, qreal pointSize, bool bold)
{
    QFont f(family);
    f.setPointSizeF(pointSize);
    // Arial Black's regular face is itself black; the substitute draws it heavy.
    if (family == arialBlack)
        f.setWeight(QFont::Black);
    else
        f.setBold(bold);
    return f;
}

} // namespace fonts
