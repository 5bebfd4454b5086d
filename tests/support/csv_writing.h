#pragma once

#include "core/history/csv_export.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

// A whole CSV file written at once from tests already read, the way an
// export writes its pages: none when written, else the export's message.
inline std::optional<QString> writeCsv(const QString& path, const std::vector<records::WaterTest>& newestFirst)
{
    history::CsvFile file(path);
    if (auto failed = file.open())
        return failed;
    if (auto failed = file.append(newestFirst))
        return failed;
    return file.commit();
}

// The bytes such a file holds (empty when it could not be written).
inline QByteArray csvBytesOf(const std::vector<records::WaterTest>& newestFirst)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("tests.csv"));
    if (!folder.isValid() || writeCsv(path, newestFirst))
        return {};
    QFile written(path);
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray();
}
