// The dosing window's controls and how they are laid out; what they do is in
// frmDose.cpp.
#include "gui/dose_window/frmDose.h"

#include "core/dosing/pool.h"
#include "core/dosing/products.h"
#include "gui/desktop/desktop.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Like the other helpers here, makes a control owned by its parent, which deletes it, and leaves
// placing it to the caller. The width is fixed in pixels, so the layouts cannot stretch the box.
QLineEdit* box(QWidget* parent, const char* name, const char* accessible, int width = 80)
{
    auto* made = new QLineEdit(parent);
    made->setObjectName(QLatin1String(name));
    made->setAccessibleName(QLatin1String(accessible));
    made->setFixedWidth(width);
    return made;
}

// The items' order carries meaning: the rest of the window reads the choice as an index, not as
// text.
QComboBox* list(QWidget* parent, const char* name, const char* accessible, const QStringList& items)
{
    auto* made = new QComboBox(parent);
    made->setObjectName(QLatin1String(name));
    made->setAccessibleName(QLatin1String(accessible));
    made->addItems(items);
    return made;
}

// A label beside a box that says what is wrong with it, in red, empty while
// nothing is.
QLabel* problemLabel(QWidget* parent, const char* name)
{
    // Wrapping lets a long message grow downwards instead of widening the whole column.
    auto* made = new QLabel(parent);
    made->setObjectName(QLatin1String(name));
    made->setWordWrap(true);
    QPalette palette = made->palette();
    palette.setColor(QPalette::WindowText, QColor(192, 0, 0));
    made->setPalette(palette);
    return made;
}

// With a buddy, the letter after "&" becomes a shortcut that moves the focus to that control.
// Captions that belong to no input, such as "m", pass null.
QLabel* caption(QWidget* parent, const char* text, QWidget* buddy)
{
    auto* made = new QLabel(QLatin1String(text), parent);
    if (buddy)
        made->setBuddy(buddy);
    return made;
}

QLabel* shown(QWidget* parent, const char* name)
{
    auto* made = new QLabel(parent);
    made->setObjectName(QLatin1String(name));
    // Lets the user mark a value with the mouse and copy it. The minimum width below keeps the
    // columns from collapsing while the labels are empty.
    made->setTextInteractionFlags(Qt::TextSelectableByMouse);
    made->setMinimumWidth(60);
    return made;
}

QPlainTextEdit* readOnlyText(QWidget* parent, const char* name, const char* accessible)
{
    auto* made = new QPlainTextEdit(parent);
    made->setObjectName(QLatin1String(name));
    made->setAccessibleName(QLatin1String(accessible));
    made->setReadOnly(true);
    return made;
}

QPushButton* button(QWidget* parent, const char* name, const char* text, const char* tip)
{
    auto* made = new QPushButton(QLatin1String(text), parent);
    made->setObjectName(QLatin1String(name));
    made->setToolTip(QLatin1String(tip));
    // Inside a dialog Qt lets Enter press an auto-default button; switched off, so that Enter in a
    // box could not print or save by accident.
    made->setAutoDefault(false);
    return made;
}

} // namespace

// Creates every control and lays it out, but connects nothing and fills in no values. The
// constructor calls it once, before it uses any control. Qt's default Tab order follows the order
// of creation, so moving a line here can change how the keyboard walks through the window.
void frmDose::buildControls()
{
    // The pool.
    auto* poolGroup = new QGroupBox(QStringLiteral("Pool"), this);
    txtPool = box(poolGroup, "txtPool", "Customer's name, as the tests are filed under", 200);
    cmdSavePool = button(poolGroup, "cmdSavePool", "Save Pool", "Keep this pool in the records under the customer's name");
    lblPoolMessage = new QLabel(poolGroup);
    lblPoolMessage->setObjectName(QStringLiteral("lblPoolMessage"));
    lblPoolMessage->setWordWrap(true);
    txtVolume = box(poolGroup, "txtVolume", "Volume in litres", 100);
    lblVolumeError = problemLabel(poolGroup, "lblVolumeError");
    // The index chosen here goes into PoolForm as it is, so the names must come in the order that
    // the dosing code numbers the shapes.
    cboShape = list(poolGroup, "cboShape", "Shape", dosing::shapeNames());
    txtLength = box(poolGroup, "txtLength", "Length in metres (a round pool's diameter)", 55);
    txtWidth = box(poolGroup, "txtWidth", "Width in metres", 55);
    txtShallow = box(poolGroup, "txtShallow", "Depth at the shallow end in metres", 55);
    txtDeep = box(poolGroup, "txtDeep", "Depth at the deep end in metres", 55);
    // The index is cast straight to dosing::Surface, and that of the next list to
    // dosing::Sanitiser. Both name lists must therefore follow the order of their enum values.
    cboSurface = list(poolGroup, "cboSurface", "Interior", dosing::surfaceNames());
    cboSanitiser = list(poolGroup, "cboSanitiser", "Sanitiser", dosing::sanitiserNames());
    txtFillCalcium = box(poolGroup, "txtFillCalcium", "Fill water's calcium hardness in ppm (optional)");
    lblFillError = problemLabel(poolGroup, "lblFillError");

    // Four columns: captions in 0, boxes in 1, and problem texts across 2 and 3. Rows without a
    // problem text let their content span 1 to 3.
    auto* pool = new QGridLayout(poolGroup);
    pool->addWidget(caption(poolGroup, "&Customer:", txtPool), 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(txtPool);
    nameRow->addWidget(cmdSavePool);
    nameRow->addStretch(1);
    pool->addLayout(nameRow, 0, 1, 1, 3);
    pool->addWidget(lblPoolMessage, 1, 1, 1, 3);
    pool->addWidget(caption(poolGroup, "&Volume (L):", txtVolume), 2, 0);
    pool->addWidget(txtVolume, 2, 1);
    pool->addWidget(lblVolumeError, 2, 2, 1, 2);
    pool->addWidget(caption(poolGroup, "or s&hape:", cboShape), 3, 0);
    // Shape and measurements share one row of their own, so that their widths do not set the width
    // of the grid's columns.
    auto* sizeRow = new QHBoxLayout;
    sizeRow->addWidget(cboShape);
    sizeRow->addWidget(caption(poolGroup, "L", txtLength));
    sizeRow->addWidget(txtLength);
    sizeRow->addWidget(caption(poolGroup, "W", txtWidth));
    sizeRow->addWidget(txtWidth);
    sizeRow->addWidget(caption(poolGroup, "depth", txtShallow));
    sizeRow->addWidget(txtShallow);
    sizeRow->addWidget(caption(poolGroup, "to", txtDeep));
    sizeRow->addWidget(txtDeep);
    sizeRow->addWidget(caption(poolGroup, "m", nullptr));
    sizeRow->addStretch(1);
    pool->addLayout(sizeRow, 3, 1, 1, 3);
    pool->addWidget(caption(poolGroup, "&Interior:", cboSurface), 4, 0);
    pool->addWidget(cboSurface, 4, 1, 1, 3, Qt::AlignLeft);
    pool->addWidget(caption(poolGroup, "&Sanitiser:", cboSanitiser), 5, 0);
    pool->addWidget(cboSanitiser, 5, 1, 1, 3, Qt::AlignLeft);
    pool->addWidget(caption(poolGroup, "Fill water ca&lcium (ppm):", txtFillCalcium), 6, 0);
    pool->addWidget(txtFillCalcium, 6, 1);
    pool->addWidget(lblFillError, 6, 2, 1, 2);
    // The last column takes the spare width, which gives the problem texts room and keeps the
    // boxes next to their captions.
    pool->setColumnStretch(3, 1);

    // The targets.
    auto* targetGroup = new QGroupBox(QStringLiteral("Targets (empty: leave as it is)"), this);
    txtTargetpH = box(targetGroup, "txtTargetpH", "Target pH", 60);
    txtTargetAlk = box(targetGroup, "txtTargetAlk", "Target alkalinity in ppm", 60);
    txtTargetCalcium = box(targetGroup, "txtTargetCalcium", "Target calcium hardness in ppm", 60);
    txtTargetCA = box(targetGroup, "txtTargetCA", "Target stabiliser in ppm", 60);
    txtTargetSalt = box(targetGroup, "txtTargetSalt", "Target salt in ppt", 60);
    txtTargetCl = box(targetGroup, "txtTargetCl", "Target free chlorine in ppm", 60);
    lblTargetError = problemLabel(targetGroup, "lblTargetError");
    cmdDefaultTargets = button(targetGroup, "cmdDefaultTargets", "Default Targets",
                               "Propose targets again for this pool's interior and sanitiser");
    auto* targets = new QGridLayout(targetGroup);
    // The order decides each box's place in the grid below. It affects only the layout;
    // frmDose.cpp has its own lists for reading and filling the boxes.
    const std::pair<const char*, QLineEdit*> targetBoxes[] = {
        {"p&H", txtTargetpH},          {"&Alkalinity (ppm)", txtTargetAlk}, {"Calcium (ppm)", txtTargetCalcium},
        {"Stabiliser (ppm)", txtTargetCA}, {"Salt (ppt)", txtTargetSalt},  {"Chlorine (ppm)", txtTargetCl}};
    int row = 0;
    for (const auto& [text, target] : targetBoxes) {
        // Fills downwards, three to a column pair. Calcium, number 2, goes to row 2, columns 0 and
        // 1; Stabiliser, number 3, starts again at row 0 with 3 / 3 * 2 = 2, so columns 2 and 3.
        targets->addWidget(caption(targetGroup, text, target), row % 3, (row / 3) * 2);
        targets->addWidget(target, row % 3, (row / 3) * 2 + 1);
        ++row;
    }
    targets->addWidget(cmdDefaultTargets, 0, 4);
    // Row 3 lies under the three rows of boxes, and the text spans all five columns, including
    // that of the button.
    targets->addWidget(lblTargetError, 3, 0, 1, 5);
    targets->setColumnStretch(4, 1);

    // The products.
    auto* productGroup = new QGroupBox(QStringLiteral("Products"), this);
    // One row for each product, numbered by dosing::indexOf(). The rows must stay unsorted, since
    // strengthEdited() turns a row number back into its product.
    grdProducts = new QTableWidget(int(dosing::productCount), 2, productGroup);
    grdProducts->setObjectName(QStringLiteral("grdProducts"));
    grdProducts->setAccessibleName(QStringLiteral("Products and their strengths"));
    grdProducts->setHorizontalHeaderLabels({QStringLiteral("Product"), QStringLiteral("Strength (%)")});
    grdProducts->verticalHeader()->hide();
    grdProducts->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    grdProducts->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // The row height follows the font, with 6 pixels added for the cell's margins, so larger
    // system fonts are not cut off.
    grdProducts->verticalHeader()->setDefaultSectionSize(grdProducts->fontMetrics().height() + 6);
    grdProducts->setSelectionMode(QAbstractItemView::SingleSelection);
    // Editing starts on any trigger, including a single click or merely reaching the cell, so a
    // strength can be typed over at once.
    grdProducts->setEditTriggers(QAbstractItemView::AllEditTriggers);
    for (const dosing::ProductInfo& info : dosing::products()) {
        auto* name = new QTableWidgetItem(QString::fromLatin1(info.name));
        // Enabled only: without the editable and selectable flags the name cannot be changed, and
        // the strength column is the only one to edit.
        name->setFlags(Qt::ItemIsEnabled);
        name->setToolTip(QStringLiteral("Strength: %1").arg(QLatin1String(info.strengthOf)));
        grdProducts->setItem(int(dosing::indexOf(info.product)), 0, name);
        // An empty item is needed in every strength cell: the constructor calls setText() on what
        // item() returns, which would be null for a cell that was given none.
        grdProducts->setItem(int(dosing::indexOf(info.product)), 1, new QTableWidgetItem);
    }
    lblProductError = problemLabel(productGroup, "lblProductError");
    // Same order as the acids array in frmDose.cpp, because acid() uses the index chosen here to
    // pick from it.
    cboAcid = list(productGroup, "cboAcid", "Acid for pH and alkalinity down",
                   {QStringLiteral("Hydrochloric acid"), QStringLiteral("Sodium bisulfate")});
    // Same order as the chlorines array in frmDose.cpp, which is read by index in one direction
    // and searched by listIndexOf() in the other.
    cboChlorine = list(productGroup, "cboChlorine", "Chlorine product",
                       {QStringLiteral("Liquid chlorine"), QStringLiteral("Calcium hypochlorite"),
                        QStringLiteral("Trichlor"), QStringLiteral("Dichlor")});
    auto* products = new QGridLayout(productGroup);
    products->addWidget(grdProducts, 0, 0, 1, 2);
    products->addWidget(lblProductError, 1, 0, 1, 2);
    products->addWidget(caption(productGroup, "Aci&d:", cboAcid), 2, 0);
    products->addWidget(cboAcid, 2, 1);
    products->addWidget(caption(productGroup, "C&hlorine:", cboChlorine), 3, 0);
    products->addWidget(cboChlorine, 3, 1);

    // The plan.
    lblReadings = new QLabel(this);
    lblReadings->setObjectName(QStringLiteral("lblReadings"));
    lblReadings->setWordWrap(true);
    // Starts without rows; showPlan() sets their number for each plan. The five columns match the
    // five cells it writes for a step.
    grdPlan = new QTableWidget(0, 5, this);
    grdPlan->setObjectName(QStringLiteral("grdPlan"));
    grdPlan->setAccessibleName(QStringLiteral("The plan's steps"));
    grdPlan->setHorizontalHeaderLabels({QStringLiteral("Step"), QStringLiteral("Add"), QStringLiteral("Amount"),
                                        QStringLiteral("For"), QStringLiteral("Then")});
    grdPlan->verticalHeader()->hide();
    grdPlan->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A click anywhere in a step marks the whole row, which is also the unit that showWorking()
    // looks at.
    grdPlan->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdPlan->setSelectionMode(QAbstractItemView::SingleSelection);
    grdPlan->setWordWrap(true);
    // Sets all columns at once, so it has to come before the two exceptions below, which it would
    // otherwise undo.
    grdPlan->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grdPlan->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Interactive);
    // Half the width of a typical long entry plus 24 pixels: the entry wraps to about two lines
    // and leaves the width to the last column. A text of 240 pixels gives 240 / 2 + 24 = 144.
    grdPlan->setColumnWidth(3, grdPlan->fontMetrics().horizontalAdvance(QStringLiteral("Calcium hardness 250 → 300 ppm")) / 2 + 24);
    grdPlan->horizontalHeader()->setSectionResizeMode(4, QHeaderView::Stretch);
    // Rows grow with their wrapped text; at a fixed height the second line would be hidden.
    grdPlan->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    txtWorking = readOnlyText(this, "txtWorking", "The working of the selected step");
    txtPlanNotes = readOnlyText(this, "txtPlanNotes", "Notes on the plan");
    lblSafety = new QLabel(this);
    lblSafety->setObjectName(QStringLiteral("lblSafety"));
    lblSafety->setWordWrap(true);
    {
        // A changed copy is set back, since the label's palette can only be read in place. The
        // same goes for the font below.
        QPalette palette = lblSafety->palette();
        palette.setColor(QPalette::WindowText, QColor(160, 0, 0));
        lblSafety->setPalette(palette);
        QFont bold = lblSafety->font();
        bold.setBold(true);
        lblSafety->setFont(bold);
    }

    // The water after the plan.
    auto* afterGroup = new QGroupBox(QStringLiteral("The water after the plan"), this);
    lblAfterpH = shown(afterGroup, "lblAfterpH");
    lblAfterAlk = shown(afterGroup, "lblAfterAlk");
    lblAfterCalcium = shown(afterGroup, "lblAfterCalcium");
    lblAfterCA = shown(afterGroup, "lblAfterCA");
    lblAfterSalt = shown(afterGroup, "lblAfterSalt");
    lblAfterCl = shown(afterGroup, "lblAfterCl");
    lblPredicted = new QLabel(afterGroup);
    lblPredicted->setObjectName(QStringLiteral("lblPredicted"));
    // A label does not paint its own background by default. Without this, the verdict colour that
    // showPlan() puts in the palette's Window role would not be seen.
    lblPredicted->setAutoFillBackground(true);
    lblPredicted->setAlignment(Qt::AlignCenter);
    // A fixed size keeps the coloured box the same whether it is empty or shows an index, so the
    // window does not jump while the user types.
    lblPredicted->setFixedSize(80, 44);
    lblPredicted->setFrameShape(QFrame::Box);
    {
        QFont big = lblPredicted->font();
        big.setPointSizeF(16);
        big.setBold(true);
        lblPredicted->setFont(big);
    }
    txtPredicted = readOnlyText(afterGroup, "txtPredicted", "Verdict and advice on the water after the plan");
    // Limits the text to a few lines and leaves the height to the plan; longer advice scrolls.
    txtPredicted->setMaximumHeight(70);
    auto* after = new QGridLayout(afterGroup);
    const std::pair<const char*, QLabel*> afterLabels[] = {
        {"pH", lblAfterpH},       {"Alkalinity", lblAfterAlk}, {"Calcium", lblAfterCalcium},
        {"Stabiliser", lblAfterCA}, {"Salt", lblAfterSalt},     {"Chlorine", lblAfterCl}};
    // The counter of the target boxes is used again, here as a column: captions go in row 0 and
    // their values right below in row 1.
    row = 0;
    for (const auto& [text, label] : afterLabels) {
        after->addWidget(caption(afterGroup, text, nullptr), 0, row);
        after->addWidget(label, 1, row);
        ++row;
    }
    auto* index = new QHBoxLayout;
    index->addWidget(lblPredicted);
    index->addWidget(txtPredicted, 1);
    // Spans the six columns of the readings above, so the index and its advice use the full width
    // of the group.
    after->addLayout(index, 2, 0, 1, 6);

    cmdPrintPlan = button(this, "cmdPrintPlan", "Print Plan", "Print the plan on the default printer");
    cmdPlanPdf = button(this, "cmdPlanPdf", "Save PDF", "Save the plan as a PDF file");

    auto* left = new QVBoxLayout;
    left->addWidget(poolGroup);
    left->addWidget(targetGroup);
    // The products group alone has a stretch factor on this side, so a taller window shows more of
    // its table while the pool and target groups keep their height.
    left->addWidget(productGroup, 1);
    auto* right = new QVBoxLayout;
    right->addWidget(lblReadings);
    // Spare height is shared 6 : 2 : 2 between the steps, the working and the notes, so of 500
    // pixels the steps get about 300. The labels between them take only what their text needs.
    right->addWidget(grdPlan, 6);
    right->addWidget(caption(this, "Working of the selected step:", txtWorking));
    right->addWidget(txtWorking, 2);
    right->addWidget(txtPlanNotes, 2);
    right->addWidget(lblSafety);
    right->addWidget(afterGroup);
    auto* commands = new QHBoxLayout;
    // The stretch in front pushes both buttons to the right edge.
    commands->addStretch(1);
    commands->addWidget(cmdPrintPlan);
    commands->addWidget(cmdPlanPdf);
    right->addLayout(commands);
    auto* whole = new QHBoxLayout(this);
    // Left and right share the width 4 : 7. At the initial 1280 pixels that is roughly 465 and
    // 815, before margins and the controls' minimum widths are counted.
    whole->addLayout(left, 4);
    whole->addLayout(right, 7);
}
