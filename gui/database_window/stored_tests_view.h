#pragma once

#include <QAbstractItemView>

// The list box of stored tests: a one-column list of rows of one height that
// lays out and draws only the rows on screen, so a list of a million lines
// opens, grows and shrinks as fast as one of ten. The scroll bar moves a row
// at a time; keys, mouse and selection work as in any list box.
class StoredTestsView : public QAbstractItemView {
    Q_OBJECT
public:
    explicit StoredTestsView(QWidget* parent = nullptr);

    void setModel(QAbstractItemModel* model) override;
    QRect visualRect(const QModelIndex& index) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;
    QModelIndex indexAt(const QPoint& point) const override;
    void reset() override;

    // The first row on screen.
    int topRow() const;

protected:
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    int horizontalOffset() const override;
    int verticalOffset() const override;
    bool isIndexHidden(const QModelIndex& index) const override;
    void setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) override;
    QRegion visualRegionForSelection(const QItemSelection& selection) const override;
    void scrollContentsBy(int dx, int dy) override;
    void paintEvent(QPaintEvent* event) override;
    void updateGeometries() override;
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    bool event(QEvent* event) override;

private:
    int rowHeight() const;
    int rowCount() const;
    // Rows that fit whole on screen (at least one).
    int fullRows() const;

    mutable int rowHeight_ = 0;
};
