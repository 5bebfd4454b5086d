#include "storage/list_entries.h"

#include "storage/records_file.h"

void ListEntries::append(QByteArrayView date, QByteArrayView name)
{
    bytes_.append(date);
    bytes_.append(records::listSeparator);
    bytes_.append(name);
    ends_.push_back(bytes_.size());
}

QByteArrayView ListEntries::bytesAt(qsizetype row) const
{
    const qsizetype begin = row == 0 ? 0 : ends_[size_t(row - 1)];
    return QByteArrayView(bytes_.constData() + begin, ends_[size_t(row)] - begin);
}

QString ListEntries::at(qsizetype row) const
{
    return QString::fromUtf8(bytesAt(row));
}

QStringList ListEntries::toStringList() const
{
    QStringList lines;
    lines.reserve(size());
    for (qsizetype i = 0; i < size(); ++i)
        lines << at(i);
    return lines;
}

void ListEntriesModel::setEntries(ListEntries entries)
{
    beginResetModel();
    entries_ = std::move(entries);
    endResetModel();
}

int ListEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(entries_.size());
}

QString ListEntriesModel::shown(QString entry)
{
    // A line break would cut the line where it stands: show each of CR and LF
    // as its symbol, so that no two different entries look alike.
    entry.replace(u'\r', QChar(0x240D));
    entry.replace(u'\n', QChar(0x240A));
    return entry;
}

QVariant ListEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= entries_.size())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return shown(entries_.at(index.row()));
    case Qt::EditRole:
        return entries_.at(index.row());
    case EntryBytesRole:
        return entries_.bytesAt(index.row()).toByteArray();  // as stored, for the lookup
    default:
        return {};
    }
}
