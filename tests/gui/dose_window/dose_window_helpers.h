#pragma once

// What the dosing window's tests share: the readings of three pools, and a
// user's hands on boxes, lists, grids and the save dialog.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <utility>

namespace dose_window_test {

const QLocale english(QLocale::English, QLocale::Australia);
const QLocale german(QLocale::German, QLocale::Germany);

// The seven readings Test evaluates, in the main window's order.
using Readings = QStringList;
const Readings greenPool{"28", "250", "100", "7.6", "40", "3", "0"};
const Readings scalingPool{"30", "600", "180", "8.2", "", "", ""};
const Readings corrosivePool{"22", "100", "40", "6.8", "", "", ""};

// Replaces a box's text as a user does: everything selected, then typed over.
inline void typeInto(QLineEdit* box, const QString& text)
{
    box->setFocus();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Delete);
    if (!text.isEmpty())
        QTest::keyClicks(box, text);
}

inline void choose(QComboBox* list, const QString& item)
{
    const int index = list->findText(item);
    QVERIFY2(index >= 0, qPrintable(item));
    list->setCurrentIndex(index);
}

inline QStringList column(const QTableWidget* grid, int col)
{
    QStringList cells;
    for (int row = 0; row < grid->rowCount(); ++row)
        cells << (grid->item(row, col) ? grid->item(row, col)->text() : QString());
    return cells;
}

inline QString pdfText(const QString& path)
{
    QProcess process;
    process.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput()).simplified();
}

// Answers the next file dialog: types `path` into its name box and presses Enter.
class SaveDialogAnswer : public QObject {
public:
    explicit SaveDialogAnswer(QString path) : path_(std::move(path))
    {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            timer_.stop();
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            suggested = edit ? edit->text() : QString();
            if (!edit) {
                dialog->reject();
                return;
            }
            edit->setText(path_);
            QTest::keyClick(edit, Qt::Key_Return);
        });
        timer_.start();
    }
    QString suggested;

private:
    QString path_;
    QTimer timer_;
};


} // namespace dose_window_test
