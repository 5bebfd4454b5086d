#pragma once

#include "gui/desktop/text_boxes.h"
#include "gui/main_window/frmLangelier.h"
#include "core/sqlite/records_file.h"

#include <QLabel>
#include <QLineEdit>

#include <map>

// How the main window labels each stored column it shows in a reading
// field ("Temp (C):", ... "Notes"), read off a real main window: each label
// beside a field, by the column whose value the field shows.
inline std::map<QString, QString> mainWindowLabels()
{
    frmLangelier window;
    records::WaterTest test;
    for (const records::ColumnBinding& column : records::waterTestColumns)
        test.*column.field = QString::fromLatin1(column.column);
    window.showTest(test);
    std::map<QString, QString> labels;
    for (const QLabel* label : window.findChildren<QLabel*>()) {
        if (const auto* line = qobject_cast<const QLineEdit*>(label->buddy()))
            labels[line->text()] = label->text();
        else if (const auto* box = qobject_cast<const MultiLineTextBox*>(label->buddy()))
            labels[box->text()] = label->text();
    }
    return labels;
}
