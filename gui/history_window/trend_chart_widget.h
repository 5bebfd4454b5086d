#pragma once

#include "core/history/history_rows.h"

#include <QWidget>

// The trend chart on screen: one reading of a customer's tests over time,
// drawn by trend_chart::draw in the widget's palette, font and locale.
// Clicking a point tells which test it is; resting the mouse on one shows its
// date and value. A screen reader hears the chart in words (its accessible
// description) and its reading in its name.
class TrendChart : public QWidget {
    Q_OBJECT
public:
    explicit TrendChart(QWidget* parent = nullptr);

    void setSeries(history::Series series);
    const history::Series& series() const { return series_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // A point was clicked: the row of its test in the history.
    void pointClicked(int row);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    // The index in the series of the point at `position`, or -1.
    int pointAt(const QPoint& position) const;
    void describe();

    history::Series series_;
};
