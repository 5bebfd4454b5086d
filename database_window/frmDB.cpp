#include "database_window/frmDB.h"

#include "business_settings.h"
#include "database_window/test_screen.h"
#include "desktop/desktop.h"
#include "desktop/fonts.h"
#include "desktop/layout_units.h"
#include "evaluation/water_balance.h"
#include "storage/list_entries.h"
#include "storage/records_file.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

#include <limits>

using database::Status;
using records::Outcome;

namespace {

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, QRect geometry, const QColor& face,
                        const char* toolTip)
{
    auto* button = new QPushButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setToolTip(QLatin1String(toolTip));
    button->setAutoDefault(true);  // Enter presses the button that has the focus
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, face);
    button->setPalette(palette);
    return button;
}

void setBase(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, colour);
    widget->setPalette(palette);
}

} // namespace

database::OpenOptions frmDB::storageOptions;

frmDB::frmDB(TestScreen& screen)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint),
      screen_(screen)
{
    setObjectName(QStringLiteral("frmDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 Database").arg(QLatin1String(business::appTitle)));
    setWindowIcon(desktop::applicationIcon());
    setFont(fonts::font(fonts::msSansSerif, 8.25));
    setFixedSize(px(4140), px(3195));

    const QColor lightGrey(224, 224, 224);
    const QColor cyan(0, 255, 255);

    auto* label = new QLabel(QStringLiteral("Name:"), this);
    label->setObjectName(QStringLiteral("Label1"));
    label->setGeometry(twipsRect(120, 120, 615, 255));
    label->setAutoFillBackground(true);
    QPalette white = label->palette();
    white.setColor(QPalette::Window, Qt::white);
    label->setPalette(white);

    cmbName = new QComboBox(this);
    cmbName->setObjectName(QStringLiteral("cmbName"));
    cmbName->setGeometry(twipsRect(720, 120, 1935, 315));
    cmbName->setEditable(true);
    cmbName->setInsertPolicy(QComboBox::NoInsert);
    // The name stored is exactly what was typed: no completion turns "smi"
    // into "Smith", and the first Enter records.
    cmbName->setCompleter(nullptr);
    cmbName->lineEdit()->setMaxLength(std::numeric_limits<int>::max());
    setBase(cmbName, lightGrey);

    cmdRecord = makeButton(this, "cmdRecord", "Record Results", twipsRect(2760, 120, 1260, 300), QColor(255, 128, 0),
                           "Save Test Results to Database");
    cmdRecord->setDefault(true);

    // A model/view list: years of stored tests fill it in a moment.
    records_ = new ListEntriesModel(this);
    lstRecords = new QListView(this);
    lstRecords->setObjectName(QStringLiteral("lstRecords"));
    lstRecords->setGeometry(twipsRect(120, 480, 3855, 2205));
    lstRecords->setModel(records_);
    lstRecords->setUniformItemSizes(true);
    lstRecords->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstRecords->setSelectionMode(QAbstractItemView::SingleSelection);
    setBase(lstRecords, lightGrey);
    // What a screen reader says for the two fields; the label names the box.
    label->setBuddy(cmbName);
    cmbName->setAccessibleName(QStringLiteral("Name"));
    lstRecords->setAccessibleName(QStringLiteral("Stored tests"));

    cmdOpen = makeButton(this, "cmdOpen", "Open", twipsRect(120, 2760, 540, 345), cyan, "Open Selected Record");
    cmdDelete = makeButton(this, "cmdDelete", "Delete", twipsRect(720, 2760, 660, 345), cyan, "Delete Selected Record");
    cmdUpdate = makeButton(this, "cmdUpdate", "Update", twipsRect(1440, 2760, 660, 345), cyan, "Update Selected Record");
    cmdDB = makeButton(this, "cmdDB", "DB", twipsRect(2220, 2760, 420, 345), QColor(128, 255, 128),
                       "Opens Database in an SQLite tool");
    cmdOK = makeButton(this, "cmdOK", "CLOSE", twipsRect(2760, 2760, 1260, 345), cyan, "Close Window");

    QWidget* order[] = {cmdOK, cmbName, cmdRecord, lstRecords, cmdOpen, cmdDelete, cmdUpdate, cmdDB};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);

    connect(cmdRecord, &QPushButton::clicked, this, &frmDB::cmdRecord_Click);
    connect(cmdOpen, &QPushButton::clicked, this, &frmDB::cmdOpen_Click);
    connect(cmdUpdate, &QPushButton::clicked, this, &frmDB::cmdUpdate_Click);
    connect(cmdDelete, &QPushButton::clicked, this, &frmDB::cmdDelete_Click);
    connect(cmdDB, &QPushButton::clicked, this, &frmDB::cmdDB_Click);
    connect(cmdOK, &QPushButton::clicked, this, &frmDB::cmdOK_Click);

    // Load.
    Dbase = records::databasePath();
    LoadNames();
    LoadRecords();
    cmdOK->setFocus();
}

void frmDB::keyPressEvent(QKeyEvent* event)
{
    // Record Results is the default and the cancel button: Enter (where no
    // other button takes it) and Escape both press it.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        cmdRecord->click();
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

QStringList frmDB::recordLines() const
{
    return records_->entries().toStringList();
}

QString frmDB::selectedText() const
{
    const QModelIndexList selected = lstRecords->selectionModel()->selectedIndexes();
    // The entry itself (the list shows line breaks in it as symbols).
    return selected.isEmpty() ? QString() : selected.first().data(Qt::EditRole).toString();
}

QByteArray frmDB::selectedEntry() const
{
    const QModelIndexList selected = lstRecords->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? QByteArray() : selected.first().data(ListEntriesModel::EntryBytesRole).toByteArray();
}

records::TestStore frmDB::store() const
{
    return records::TestStore(Dbase, storageOptions);
}

void frmDB::LoadNames()
{
    cmbName->clear();
    cmbName->setEditText(QString());
    cmbName->addItems(store().names());
    // No name chosen, so that Down offers the first one.
    cmbName->setCurrentIndex(-1);
    cmbName->setEditText(QString());
}

void frmDB::LoadRecords()
{
    records_->setEntries(store().lines());  // no line selected afterwards
}

records::TestRecord frmDB::testToStore() const
{
    records::TestRecord test = screen_.testOnScreen();
    test.Name = cmbName->currentText();
    return test;
}

void frmDB::reportFailure(const QString& what, const Status& status)
{
    reportFailure(what, status,
                  QStringLiteral("The test is still on screen and the stored tests are as they were. "
                                 "Try again once the database file can be written."));
}

void frmDB::reportFailure(const QString& what, const Status& status, const QString& whatNow)
{
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    desktop::Message message;
    message.icon = QMessageBox::Critical;
    message.title = QLatin1String(business::appTitle);
    message.text = what + br + br + status.message() + br + br + whatNow;
    // Nothing is reloaded behind the message: the typed name, the selected
    // line and both lists stay as they were for the retry (and a locked file
    // is not waited on again).
    desktop::showMessage(this, message);
}

bool frmDB::confirm(const QString& title, const QString& question, const QString& foundEntry)
{
    desktop::Message message;
    message.icon = QMessageBox::NoIcon;
    message.title = title;
    message.text = question + QString::fromUtf16(evaluation::lineBreak) + foundEntry;
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    message.defaultButton = QMessageBox::Yes;
    return desktop::showMessage(this, message) == QMessageBox::Yes;
}

void frmDB::finish(const records::CommandResult& result, const QString& failure)
{
    switch (result.outcome) {
    case Outcome::Failed:
        reportFailure(failure, result.status);
        break;
    case Outcome::Done:
    case Outcome::Declined:  // the lists are rebuilt whatever the answer
        LoadNames();
        LoadRecords();
        break;
    case Outcome::NoMatch:
        break;
    }
}

void frmDB::cmdRecord_Click()
{
    finish(store().record(testToStore()), QStringLiteral("The test could not be stored."));
}

void frmDB::cmdOpen_Click()
{
    // The lookup comes first, so that a file that cannot be read leaves the
    // test on screen (perhaps typed and not yet stored) and the clock as they
    // are, and says why. With no line selected there is nothing to look up;
    // then, as when no row has the selected line, the screen is emptied and
    // the clock stopped, without a message.
    const QByteArray line = selectedEntry();
    records::TestStore::Found found;
    found.result.outcome = Outcome::NoMatch;
    if (!line.isEmpty())
        found = store().open(line);
    if (found.result.outcome == Outcome::Failed) {
        reportFailure(QStringLiteral("The stored test could not be opened."), found.result.status,
                      QStringLiteral("The test on screen is as it was. Try again once the database file can be read."));
        return;
    }
    screen_.newTest();
    screen_.stopClock();
    if (found.result.outcome != Outcome::Done)
        return;
    screen_.showTest(found.test);
    if (found.test.Name)
        cmbName->setEditText(*found.test.Name);
}

void frmDB::cmdUpdate_Click()
{
    screen_.stopClock();
    const auto ask = [this](const QString& entry) {
        return confirm(QStringLiteral("Update Test"), QStringLiteral("Are you sure you want to overwrite this test?"), entry);
    };
    finish(store().update(selectedEntry(), testToStore(), ask), QStringLiteral("The stored test could not be updated."));
}

void frmDB::cmdDelete_Click()
{
    const auto ask = [this](const QString& entry) {
        return confirm(QStringLiteral("Delete Test"), QStringLiteral("Are you sure you want to delete this test?"), entry);
    };
    finish(store().remove(selectedEntry(), ask), QStringLiteral("The stored test could not be deleted."));
}

void frmDB::cmdDB_Click()
{
    desktop::openUrl(QUrl::fromLocalFile(Dbase));  // the result is not examined
}

void frmDB::cmdOK_Click()
{
    screen_.showScreen();
    close();
}
