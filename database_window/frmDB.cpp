#include "database_window/frmDB.h"

#include "business_settings.h"
#include "storage/list_entries.h"
#include "storage/records_file.h"
#include "evaluation/water_balance.h"
#include "desktop/desktop.h"
#include "desktop/fonts.h"
#include "main_window/frmLangelier.h"
#include "desktop/layout_units.h"
#include "desktop/text_boxes.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTimer>

using database::Database;
using database::Recordset;
using database::RecordsetType;
using database::Status;

namespace {

const QString testResults = QString::fromLatin1(records::testResultsTable);

// The text a stored test takes from, and gives back to, one control.
QString textOf(const QObject* control)
{
    if (const auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (const auto* line = qobject_cast<const QLineEdit*>(control))
        return line->text();
    if (const auto* box = qobject_cast<const MultiLineTextBox*>(control))
        return box->text();
    if (const auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText();
    return {};
}

void setTextOf(QObject* control, const QString& text)
{
    if (auto* label = qobject_cast<QLabel*>(control))
        label->setText(text);
    else if (auto* line = qobject_cast<QLineEdit*>(control))
        line->setText(text);
    else if (auto* box = qobject_cast<MultiLineTextBox*>(control))
        box->setText(text);
    else if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setEditText(text);
}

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

frmDB::frmDB(frmLangelier& main)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                           | Qt::WindowCloseButtonHint),
      main_(main)
{
    setObjectName(QStringLiteral("frmDB"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("%1 Database").arg(QLatin1String(business::appTitle)));
    setWindowIcon(main.windowIcon());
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
    return selected.isEmpty() ? QString() : selected.first().data().toString();
}

void frmDB::LoadNames()
{
    cmbName->clear();
    cmbName->setEditText(QString());
    auto db = Database::open(Dbase, storageOptions);
    if (!db)
        return;
    auto names = db->openRecordset(QString::fromLatin1(records::namesTable), RecordsetType::Dynaset,
                                   {QString::fromLatin1(records::nameColumn)});
    if (!names)
        return;
    QStringList items;
    while (!names->eof()) {
        if (const auto name = names->field(0); name && name->has_value())
            items << **name;
        if (!names->moveNext())
            break;
    }
    cmbName->addItems(items);
    cmbName->setEditText(QString());
}

void frmDB::LoadRecords()
{
    ListEntries lines;
    auto db = Database::open(Dbase, storageOptions);
    if (db) {
        auto rows = db->openRecordset(testResults, RecordsetType::Dynaset,
                                      {QString::fromLatin1(records::dateColumn), QString::fromLatin1(records::nameColumn)});
        // Newest first: from the last row back to the first.
        if (rows && rows->moveLast()) {
            while (!rows->bof()) {
                const auto date = rows->fieldBytes(0);
                const auto name = rows->fieldBytes(1);
                if (date && name)
                    lines.append(*date, *name);
                if (!rows->movePrevious())
                    break;
            }
        }
    }
    records_->setEntries(std::move(lines));  // no line selected afterwards
}

database::Result<bool> frmDB::FindSelectedTest(Recordset& testResults) const
{
    return records::findListEntry(testResults, selectedText());
}

QObject* frmDB::controlFor(const char* name) const
{
    if (QLatin1String(name) == QLatin1String("cmbName"))
        return cmbName;
    return main_.findChild<QObject*>(QLatin1String(name));
}

void frmDB::writeFields(Recordset& rs, int firstColumn, Status& status)
{
    for (size_t i = size_t(firstColumn); i < records::testColumns.size() && status; ++i) {
        const auto& binding = records::testColumns[i];
        status = rs.setField(QLatin1String(binding.column), textOf(controlFor(binding.control)));
    }
}

void frmDB::reportFailure(const QString& what, const Status& status)
{
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    desktop::Message message;
    message.icon = QMessageBox::Critical;
    message.title = QLatin1String(business::appTitle);
    message.text = what + br + br + status.message() + br + br
                   + QStringLiteral("The test is still on screen and the stored tests are as they were. "
                                    "Try again once the database file can be written.");
    desktop::showMessage(this, message);
    LoadNames();
    LoadRecords();
}

bool frmDB::confirm(const QString& title, const QString& question, Recordset& found)
{
    const auto date = found.field(QLatin1String(records::dateColumn));
    const auto name = found.field(QLatin1String(records::nameColumn));
    desktop::Message message;
    message.icon = QMessageBox::NoIcon;
    message.title = title;
    message.text = question + QString::fromUtf16(evaluation::lineBreak)
                   + records::listEntry(date ? *date : std::nullopt, name ? *name : std::nullopt);
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    message.defaultButton = QMessageBox::Yes;
    return desktop::showMessage(this, message) == QMessageBox::Yes;
}

void frmDB::cmdRecord_Click()
{
    Status status;
    {
        auto db = Database::open(Dbase, storageOptions);
        status = db.status();
        if (status) {
            auto rs = db->openRecordset(testResults, RecordsetType::Dynaset);
            status = rs.status();
            if (status)
                status = rs->addNew();
            if (status)
                writeFields(*rs, 0, status);
            if (status)
                status = rs->update();
        }
    }
    if (!status) {
        reportFailure(QStringLiteral("The test could not be stored."), status);
        return;
    }
    LoadNames();
    LoadRecords();
}

frmDB::SelectedTest frmDB::openSelectedTest(RecordsetType type) const
{
    SelectedTest test;
    auto db = Database::open(Dbase, storageOptions);
    if (!db) {
        test.status = db.status();
        return test;
    }
    auto rs = db->openRecordset(testResults, type);
    if (!rs) {
        test.status = rs.status();
        return test;
    }
    const auto lookup = FindSelectedTest(*rs);
    if (!lookup) {
        test.status = lookup.status();
        return test;
    }
    test.found = lookup.value();
    test.rows.emplace(std::move(*rs));  // keeps the connection open until released
    return test;
}

void frmDB::finishChange(SelectedTest& test, const QString& failure)
{
    test.rows.reset();  // the file is closed before the lists read it again
    if (!test.status) {
        reportFailure(failure, test.status);
        return;
    }
    if (test.found) {
        LoadNames();
        LoadRecords();
    }
}

void frmDB::cmdOpen_Click()
{
    // Every step is guarded: what fails is skipped, silently, and a lookup
    // that cannot read counts as no match.
    main_.cmdClear_Click();
    main_.Timer1->stop();
    SelectedTest test = openSelectedTest(RecordsetType::Snapshot);
    if (!test.status || !test.found)
        return;
    for (const auto& binding : records::testColumns) {
        const auto value = test.rows->field(QLatin1String(binding.column));
        if (!value || !value->has_value())
            continue;  // the control keeps what it shows
        setTextOf(controlFor(binding.control), **value);
    }
}

void frmDB::cmdUpdate_Click()
{
    main_.Timer1->stop();
    SelectedTest test = openSelectedTest(RecordsetType::Dynaset);
    if (test.status && test.found
        && confirm(QStringLiteral("Update Test"), QStringLiteral("Are you sure you want to overwrite this test?"),
                   *test.rows)) {
        Status& status = test.status;
        status = test.rows->edit();
        if (status && !cmbName->currentText().isEmpty())
            status = test.rows->setField(QLatin1String(records::nameColumn), cmbName->currentText());
        if (status)
            writeFields(*test.rows, 2, status);  // Temp to Notes; never the date
        if (status)
            status = test.rows->update();
    }
    finishChange(test, QStringLiteral("The stored test could not be updated."));
}

void frmDB::cmdDelete_Click()
{
    SelectedTest test = openSelectedTest(RecordsetType::Dynaset);
    if (test.status && test.found
        && confirm(QStringLiteral("Delete Test"), QStringLiteral("Are you sure you want to delete this test?"),
                   *test.rows)) {
        test.status = test.rows->edit();
        if (test.status)
            test.status = test.rows->remove();
    }
    finishChange(test, QStringLiteral("The stored test could not be deleted."));
}

void frmDB::cmdDB_Click()
{
    desktop::openUrl(QUrl::fromLocalFile(Dbase));  // the result is not examined
}

void frmDB::cmdOK_Click()
{
    main_.show();
    close();
}
