#pragma once

#include <QAbstractListModel>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <vector>

// The lines of the list of stored tests, kept compactly: every line's UTF-8
// bytes in one buffer, so a list of a million stored tests is filled without
// a million separate strings. A line becomes a QString only when shown.
class ListEntries {
public:
    // Appends the list entry of a row: date, " - ", name (a null value as
    // empty text, as it comes from the file).
    void append(QByteArrayView date, QByteArrayView name);

    qsizetype size() const { return qsizetype(ends_.size()); }
    QString at(qsizetype row) const;
    // The same line's bytes as the file holds them (UTF-8, or whatever
    // another program wrote).
    QByteArrayView bytesAt(qsizetype row) const;
    QStringList toStringList() const;

private:
    QByteArray bytes_;
    std::vector<qsizetype> ends_;  // where each line's bytes end
};

// A read-only list model over ListEntries. It shows each entry with its line
// breaks as visible symbols (DisplayRole) and gives the entry as stored
// (EditRole), and its bytes as stored (EntryBytesRole).
class ListEntriesModel : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;

    static constexpr int EntryBytesRole = Qt::UserRole;

    void setEntries(ListEntries entries);
    const ListEntries& entries() const { return entries_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // An entry as the list shows it.
    static QString shown(QString entry);

private:
    ListEntries entries_;
};
