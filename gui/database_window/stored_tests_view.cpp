/*
 * Shows a model as a single column of equal-height rows, reading a row's content only when that
 * row is painted, so a long list costs no more to draw than a short one. The vertical scroll bar
 * holds the scroll position, counted in rows, and the painting, hit-testing and selection code
 * converts between rows and pixels through topRow() and rowHeight(). When rows are inserted or
 * removed or the model is reset, updateGeometries() fits the bar's range to the new count and the
 * viewport is repainted.
 */
#include "gui/database_window/stored_tests_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

StoredTestsView::StoredTestsView(QWidget* parent) : QAbstractItemView(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Each row is exactly as wide as the viewport, so there is nothing to scroll to sideways.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void StoredTestsView::setModel(QAbstractItemModel* model)
{
    // Without this, the rowsRemoved connection made below would outlive a change of model, and the
    // old model would go on refreshing this view.
    if (this->model())
        disconnect(this->model(), nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    // The base class's overridable hook runs before rows are removed, when rowCount() still
    // includes them. This signal comes afterwards, so the range is computed from the new count.
    if (model)
        connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { updateGeometries(); viewport()->update(); });
    updateGeometries();
}

int StoredTestsView::rowCount() const
{
    return model() ? model()->rowCount(rootIndex()) : 0;
}

int StoredTestsView::rowHeight() const
{
    // Zero means not measured yet. The result is at least 1, because other methods divide by it.
    if (rowHeight_ == 0) {
        // One line of text in the item style, measured without reading a row.
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.text = QStringLiteral("Xg");
        option.features |= QStyleOptionViewItem::HasDisplay;
        rowHeight_ = std::max(1, style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height());
    }
    return rowHeight_;
}

int StoredTestsView::fullRows() const
{
    // Counts whole rows only: a viewport of 100 pixels with rows of 18 gives 5, though part of a
    // sixth shows.
    return std::max(1, viewport()->height() / rowHeight());
}

int StoredTestsView::topRow() const
{
    return verticalScrollBar()->value();
}

bool StoredTestsView::event(QEvent* event)
{
    // Cleared before the base class handles the event, so that a layout it starts measures the new
    // font or style.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        rowHeight_ = 0;
    return QAbstractItemView::event(event);
}

void StoredTestsView::updateGeometries()
{
    QScrollBar* bar = verticalScrollBar();
    bar->setSingleStep(1);
    bar->setPageStep(fullRows());
    // The last value puts the final row at the bottom: 100 rows with 12 fitting give 0 to 88, and
    // row 88 starts the last page. A list that fits gives 0 to 0.
    bar->setRange(0, std::max(0, rowCount() - fullRows()));
    QAbstractItemView::updateGeometries();
}

void StoredTestsView::reset()
{
    QAbstractItemView::reset();
    verticalScrollBar()->setValue(0);
    updateGeometries();
    viewport()->update();
}

void StoredTestsView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QAbstractItemView::rowsInserted(parent, start, end);
    updateGeometries();
    viewport()->update();
}

QRect StoredTestsView::visualRect(const QModelIndex& index) const
{
    if (!index.isValid() || index.model() != model())
        return {};
    // A row scrolled off the top gets a negative y: row 3 with row 5 on top lies two heights above
    // the viewport.
    return QRect(0, (index.row() - topRow()) * rowHeight(), viewport()->width(), rowHeight());
}

void StoredTestsView::scrollTo(const QModelIndex& index, ScrollHint hint)
{
    if (!index.isValid())
        return;
    const int row = index.row();
    const int top = topRow();
    const int rows = fullRows();
    // Targets may fall outside the bar's range, since setValue() limits them to it.
    switch (hint) {
    case PositionAtTop:
        verticalScrollBar()->setValue(row);
        break;
    case PositionAtBottom:
        verticalScrollBar()->setValue(row - rows + 1);
        break;
    case PositionAtCenter:
        verticalScrollBar()->setValue(row - rows / 2);
        break;
    case EnsureVisible:
        // Moves as little as possible: with rows 10 to 21 in view, row 22 makes 11 the top row,
        // and row 15 moves nothing.
        if (row < top)
            verticalScrollBar()->setValue(row);
        else if (row >= top + rows)
            verticalScrollBar()->setValue(row - rows + 1);
        break;
    }
}

QModelIndex StoredTestsView::indexAt(const QPoint& point) const
{
    // Integer division rounds towards zero, so a point just above the viewport would otherwise hit
    // the top row.
    if (point.y() < 0 || !model())
        return {};
    const int row = topRow() + point.y() / rowHeight();
    return row < rowCount() ? model()->index(row, 0, rootIndex()) : QModelIndex();
}

QModelIndex StoredTestsView::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers)
{
    const int rows = rowCount();
    if (rows == 0)
        return {};
    const QModelIndex current = currentIndex();
    // With no current row, -1 makes a step down land on row 0. Results beyond either end are
    // clamped on return.
    const int row = current.isValid() ? current.row() : -1;
    int next = row;
    switch (cursorAction) {
    case MoveUp:
    case MovePrevious:
        next = row < 0 ? 0 : row - 1;
        break;
    case MoveDown:
    case MoveNext:
        next = row + 1;
        break;
    case MovePageUp:
        next = row - fullRows();
        break;
    case MovePageDown:
        next = row < 0 ? fullRows() - 1 : row + fullRows();
        break;
    case MoveHome:
        next = 0;
        break;
    case MoveEnd:
        next = rows - 1;
        break;
    default:
        return current;
    }
    return model()->index(std::clamp(next, 0, rows - 1), 0, rootIndex());
}

int StoredTestsView::horizontalOffset() const
{
    return 0;
}

int StoredTestsView::verticalOffset() const
{
    return topRow() * rowHeight();
}

bool StoredTestsView::isIndexHidden(const QModelIndex&) const
{
    return false;
}

void StoredTestsView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command)
{
    const int rows = rowCount();
    if (rows == 0)
        return;
    const QRect normal = rect.normalized();
    // Both ends are clamped to existing rows, so a rectangle reaching past the last row stops
    // there.
    const int first = std::clamp(topRow() + normal.top() / rowHeight(), 0, rows - 1);
    const int last = std::clamp(topRow() + normal.bottom() / rowHeight(), 0, rows - 1);
    const QItemSelection selection(model()->index(first, 0, rootIndex()), model()->index(last, 0, rootIndex()));
    selectionModel()->select(selection, command);
}

QRegion StoredTestsView::visualRegionForSelection(const QItemSelection& selection) const
{
    QRegion region;
    const int top = topRow();
    // One row beyond the full ones, to include a row partly visible at the bottom.
    const int bottom = top + fullRows();
    for (const QItemSelectionRange& range : selection) {
        const int first = std::max(range.top(), top);
        const int last = std::min(range.bottom(), bottom);
        if (first <= last)
            region += QRect(0, (first - top) * rowHeight(), viewport()->width(), (last - first + 1) * rowHeight());
    }
    return region;
}

void StoredTestsView::scrollContentsBy(int, int)
{
    viewport()->update();  // rows are drawn from the scroll bar's value
}

void StoredTestsView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int rows = rowCount();
    const int height = rowHeight();
    const int top = topRow();
    const int first = top + std::max(0, event->rect().top()) / height;
    // Only rows touching the exposed area are drawn: with row 10 on top and a height of 18, pixels
    // 36 to 71 give rows 12 and 13. An empty model gives -1 here, so the loop does not run.
    const int last = std::min(rows - 1, top + event->rect().bottom() / height);
    const QModelIndex current = currentIndex();
    for (int row = first; row <= last; ++row) {
        const QModelIndex index = model()->index(row, 0, rootIndex());
        QStyleOptionViewItem option;
        initViewItemOption(&option);
        option.rect = QRect(0, (row - top) * height, viewport()->width(), height);
        if (selectionModel() && selectionModel()->isSelected(index))
            option.state |= QStyle::State_Selected;
        if (index == current && hasFocus())
            option.state |= QStyle::State_HasFocus;
        if (!isEnabled())
            option.state &= ~QStyle::State_Enabled;
        itemDelegateForIndex(index)->paint(&painter, option, index);
    }
}
