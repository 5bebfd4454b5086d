#pragma once

#include <QString>
#include <QTextEdit>

// A multi-line text box. Its text separates lines with CR LF, as every
// multi-line text of the program does. Enter does not type a line break: it
// emits returnPressed() (the window runs its default command); Ctrl+Enter
// types the line break. Tab moves the focus on.
class MultiLineTextBox : public QTextEdit {
    Q_OBJECT
public:
    explicit MultiLineTextBox(QWidget* parent = nullptr);

    QString text() const;
    void setText(const QString& text);

    // Horizontal alignment of every line.
    void setLineAlignment(Qt::Alignment alignment);

signals:
    void returnPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
