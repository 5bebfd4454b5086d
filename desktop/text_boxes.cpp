#include "desktop/text_boxes.h"

#include <QKeyEvent>
#include <QTextDocument>
#include <QTextOption>

MultiLineTextBox::MultiLineTextBox(QWidget* parent) : QTextEdit(parent)
{
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

QString MultiLineTextBox::text() const
{
    // The raw text: toPlainText() would turn no-break spaces into spaces and
    // a line separator (U+2028) into a line break. Only a paragraph break is
    // a line break of the program's texts.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return raw;
}

void MultiLineTextBox::setText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    const QTextOption option = document()->defaultTextOption();
    setPlainText(plain);
    document()->setDefaultTextOption(option);
}

void MultiLineTextBox::setLineAlignment(Qt::Alignment alignment)
{
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(alignment);
    document()->setDefaultTextOption(option);
}

void MultiLineTextBox::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter) {
        QTextEdit::keyPressEvent(event);
        return;
    }
    if (event->modifiers().testFlag(Qt::ControlModifier) && !isReadOnly())
        textCursor().insertText(QStringLiteral("\n"));
    else
        emit returnPressed();
    event->accept();
}
