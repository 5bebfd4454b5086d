#include "gui/desktop/text_boxes.h"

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

namespace {

// Whether a text holds a word so long that breaking lines only between words
// would take the layout quadratic time (a pasted megabyte without a space
// would freeze the window for minutes).
bool hasEndlessWord(const QString& text)
{
    constexpr qsizetype longest = 2000;
    qsizetype run = 0;
    for (QChar c : text) {
        run = c.isSpace() ? 0 : run + 1;
        if (run > longest)
            return true;
    }
    return false;
}

} // namespace

void MultiLineTextBox::setText(const QString& text)
{
    QString plain = text;
    plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    plain.replace(u'\r', u'\n');
    QTextOption option = document()->defaultTextOption();
    // Such a word is broken anywhere, which lays out in linear time; other
    // texts wrap between words as usual. The old text goes first, so that it
    // is never laid out again in the new way.
    document()->clear();
    option.setWrapMode(hasEndlessWord(plain) ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    document()->setDefaultTextOption(option);
    setPlainText(plain);
    document()->setDefaultTextOption(option);  // as before, whatever setPlainText did to it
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
