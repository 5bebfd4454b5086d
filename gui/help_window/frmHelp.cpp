/*
 * Builds the help window in code: a text box with the help text, an OK button and the version. The
 * text comes from a resource whose placeholders helpText fills in with the business's details. OK,
 * Enter and Escape all lead to close, which also deletes the window.
 */
#include "gui/help_window/frmHelp.h"

#include "business_settings.h"
#include "gui/desktop/desktop.h"
#include "gui/desktop/fonts.h"
#include "gui/desktop/layout_units.h"
#include "gui/desktop/text_boxes.h"

#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

// CustomizeWindowHint turns off the default title bar parts, so just the title, system menu and
// close button named here are asked for.
frmHelp::frmHelp()
    : QWidget(nullptr, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("frmHelp"));
    // close deletes the object, so it must be made with new, and a plain pointer to it dangles
    // afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("How it Works"));
    setWindowIcon(desktop::applicationIcon());
    setFont(fonts::font(fonts::msSansSerif, 8.25));
    setFixedSize(px(7590), px(5955));
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName(QStringLiteral("cmdOK"));
    cmdOK->setGeometry(twipsRect(6240, 5520, 1260, 345));
    cmdOK->setToolTip(QStringLiteral("Close Window"));
    cmdOK->setDefault(true);
    QPalette cyan = cmdOK->palette();
    cyan.setColor(QPalette::Button, QColor(0, 255, 255));
    cmdOK->setPalette(cyan);
    connect(cmdOK, &QPushButton::clicked, this, &QWidget::close);

    txtHelp = new MultiLineTextBox(this);
    txtHelp->setObjectName(QStringLiteral("txtHelp"));
    txtHelp->setGeometry(twipsRect(120, 120, 7335, 5295));
    txtHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    QPalette grey = txtHelp->palette();
    grey.setColor(QPalette::Base, QColor(224, 224, 224));
    txtHelp->setPalette(grey);
    txtHelp->setText(helpText());
    txtHelp->verticalScrollBar()->setValue(0);
    // Enter in the text closes the window, as the default button would.
    connect(txtHelp, &MultiLineTextBox::returnPressed, this, &QWidget::close);

    lblVersion = new QLabel(this);
    lblVersion->setObjectName(QStringLiteral("lblVersion"));
    lblVersion->setGeometry(twipsRect(180, 5580, 1605, 195));
    lblVersion->setFont(fonts::font(fonts::msSansSerif, 9.75, true));
    QPalette blue = lblVersion->palette();
    blue.setColor(QPalette::WindowText, QColor(0, 0, 255));
    lblVersion->setPalette(blue);
    lblVersion->setText(QStringLiteral("Version ") + QLatin1String(business::version));

    setTabOrder(cmdOK, txtHelp);
    cmdOK->setFocus();
}

// Gives an empty text when the resource cannot be opened. It is opened without QIODevice::Text, so
// CR LF pairs are kept, and each byte is read as one Latin-1 character.
QString frmHelp::helpText()
{
    QFile file(QStringLiteral(":/resources/help.txt"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLatin1(file.readAll())
        .replace(QStringLiteral("%BUSINESS%"), QLatin1String(business::name))
        .replace(QStringLiteral("%FEEDBACK_WEB%"), QLatin1String(business::feedbackWeb))
        .replace(QStringLiteral("%FEEDBACK_EMAIL%"), QLatin1String(business::feedbackEmail));
}

// Handles the keys that the focused child passes on. A default button gets Enter from anywhere in
// the window only in a QDialog; this is a plain QWidget, so Enter and Escape are handled here.
// Other keys go to the base class.
void frmHelp::keyPressEvent(QKeyEvent* event)
{
    // OK is the default and the cancel button.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        close();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}
