#pragma once

#include <QFont>
#include <QString>

// The window layouts name the classic Windows families (MS Sans Serif, Arial,
// Arial Black). None is on a Linux desktop, so each is mapped onto an
// installed family of the same metrics (Liberation Sans matches Arial).
namespace fonts {

// Registers the substitutions; safe to call more than once.
void installSubstitutions();

// A font of the named family and size in points.
QFont font(const QString& family, qreal pointSize, bool bold = false);

inline const QString msSansSerif = QStringLiteral("MS Sans Serif");
inline const QString arial = QStringLiteral("Arial");
inline const QString arialBlack = QStringLiteral("Arial Black");

} // namespace fonts
