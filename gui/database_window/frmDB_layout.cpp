// The database window's controls: where each one is, how it looks, what
// a screen reader calls it and the order the focus takes through them. What
// they do is in frmDB.cpp.

#include "gui/database_window/frmDB.h"

#include "gui/database_window/stored_tests_view.h"
#include "gui/desktop/layout_units.h"
#include "core/records/stored_tests_model.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QStringListModel>

#include <limits>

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

void frmDB::buildControls()
{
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
    // Thousands of names drop down at once: one model, rows of one height,
    // and no measuring of every name for the box's size.
    names_ = new QStringListModel(this);
    cmbName->setModel(names_);
    cmbName->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto* view = qobject_cast<QListView*>(cmbName->view()))
        view->setUniformItemSizes(true);
    setBase(cmbName, lightGrey);

    cmdRecord = makeButton(this, "cmdRecord", "Record Results", twipsRect(2760, 120, 1260, 300), QColor(255, 128, 0),
                           "Save Test Results to Database");
    cmdRecord->setDefault(true);

    // Only the lines on screen are read: years of stored tests open at once.
    records_ = new StoredTestsModel(this);
    lstRecords = new StoredTestsView(this);
    lstRecords->setObjectName(QStringLiteral("lstRecords"));
    lstRecords->setGeometry(twipsRect(120, 480, 3855, 2205));
    lstRecords->setModel(records_);
    setBase(lstRecords, lightGrey);
    // What a screen reader says for the two fields; the label names the box.
    label->setBuddy(cmbName);
    cmbName->setAccessibleName(QStringLiteral("Name"));
    lstRecords->setAccessibleName(QStringLiteral("Stored tests"));

    cmdOpen = makeButton(this, "cmdOpen", "Open", twipsRect(120, 2760, 540, 345), cyan, "Open Selected Record");
    cmdDelete = makeButton(this, "cmdDelete", "Delete", twipsRect(720, 2760, 660, 345), cyan, "Delete Selected Record");
    cmdUpdate = makeButton(this, "cmdUpdate", "Update", twipsRect(1440, 2760, 660, 345), cyan, "Update Selected Record");
    cmdDB = makeButton(this, "cmdDB", "DB", twipsRect(2220, 2760, 420, 345), QColor(128, 255, 128),
                       location_.onServer() ? "Where the Records Are Kept" : "Opens Database in an SQLite tool");
    cmdOK = makeButton(this, "cmdOK", "CLOSE", twipsRect(2760, 2760, 1260, 345), cyan, "Close Window");
    cmdHistory = makeButton(this, "cmdHistory", "History", twipsRect(120, 3180, 1260, 345), QColor(255, 255, 160),
                            "Show the Customer's Tests and Trend");

    QWidget* order[] = {cmdOK, cmbName, cmdRecord, lstRecords, cmdOpen, cmdDelete, cmdUpdate, cmdDB, cmdHistory};
    for (size_t i = 1; i < std::size(order); ++i)
        setTabOrder(order[i - 1], order[i]);
}
