#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class MultiLineTextBox;

// "How it Works": the method explained in plain words, with the program's
// version under it. Modeless, with no owner and no task bar button; closing
// it destroys it, so the next opening starts afresh.
class frmHelp : public QWidget {
    Q_OBJECT
public:
    frmHelp();

    // The help text as shown: CR LF line breaks, with the business's name
    // and feedback addresses of this build.
    static QString helpText();

    QPushButton* cmdOK = nullptr;
    MultiLineTextBox* txtHelp = nullptr;
    QLabel* lblVersion = nullptr;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
