// The main window's controls and menus: where each one is, how it looks and
// the order the focus takes through them. What the controls do is in
// frmLangelier.cpp; the web menu's addresses are read from its table here.

#include "gui/main_window/frmLangelier.h"

#include "business_settings.h"
#include "core/evaluation/reading_checks.h"
#include "core/evaluation/water_balance.h"
#include "gui/desktop/desktop.h"
#include "gui/desktop/fitting_label.h"
#include "gui/desktop/flat_button.h"
#include "gui/desktop/fonts.h"
#include "gui/desktop/layout_units.h"
#include "gui/desktop/text_boxes.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QTextDocument>
#include <QTimer>

#include <array>

namespace {

constexpr QSize clientSize{px(6210), px(6300)};

const QColor lightGrey(224, 224, 224);
const QColor white(255, 255, 255);
const QColor blue(0, 0, 255);
const QColor grey(128, 128, 128);

void setColours(QWidget* widget, QPalette::ColorRole background, const QColor& back,
                QPalette::ColorRole foreground, const QColor& fore)
{
    QPalette palette = widget->palette();
    if (back.isValid()) {
        palette.setColor(background, back);
        widget->setAutoFillBackground(true);
    }
    if (fore.isValid())
        palette.setColor(foreground, fore);
    widget->setPalette(palette);
}

struct Line {
    int x1, y1, x2, y2;
    QColor colour;  // invalid: the window-text colour
};

// Drawn beneath the controls: the brackets that join the readings to the
// index and the advice, and two light rules.
const std::array<Line, 12> decorativeLines{{
    {1800, 1080, 1800, 2600, {}},  // Line1
    {1800, 1080, 1680, 1080, {}},  // Line2(0)
    {1800, 2150, 1680, 2150, {}},  // Line2(2)
    {1800, 2600, 1680, 2600, {}},  // Line2(3)
    {3360, 1600, 1680, 1600, {}},  // Line3
    {2600, 1920, 2600, 3000, {}},  // Line4
    {1800, 3200, 1800, 4140, {}},  // Line5
    {1800, 3200, 1680, 3200, {}},  // Line2(4)
    {1920, 3680, 1680, 3680, {}},  // Line2(5)
    {1800, 4140, 1680, 4140, {}},  // Line2(6)
    {1700, 4500, 6120, 4500, lightGrey},  // Line6
    {150, 6135, 6100, 6135, lightGrey},   // Line7
}};

class ClientArea : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        for (const Line& line : decorativeLines) {
            painter.setPen(QPen(line.colour.isValid() ? line.colour : palette().color(QPalette::WindowText), 1));
            painter.drawLine(px(line.x1), px(line.y1), px(line.x2), px(line.y2));
        }
    }
};

// The mark beside a reading's box that Test found outside what a pool
// holds: a black "!" on amber in a black ring. It draws in its own colours,
// not the theme's, so that it reads the same under any.
class ReadingMark : public QLabel {
public:
    explicit ReadingMark(QWidget* parent) : QLabel(QStringLiteral("!"), parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::black, 1));
        painter.setBrush(QColor(255, 196, 0));
        painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
        QFont bold = font();
        bold.setBold(true);
        bold.setPixelSize(height() - 3);
        painter.setFont(bold);
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

constexpr int markSide = 13;

struct ReadingField {
    QLineEdit* frmLangelier::*box;  // null for txtNotes
    const char* name;
    QRect geometry;
    const char* labelName;
    records::FieldValue records::WaterTest::*field;  // its caption labels the box
    QRect labelGeometry;
};

const std::array<ReadingField, 16> readingFieldLayout{{
    {&frmLangelier::txtTemp, "txtTemp", twipsRect(1080, 960, 615, 375), "Label1", &records::WaterTest::Temp, twipsRect(120, 960, 975, 375)},
    {&frmLangelier::txtCalcium, "txtCalcium", twipsRect(1080, 1440, 615, 375), "Label2", &records::WaterTest::CalciumHardness, twipsRect(120, 1440, 975, 375)},
    {&frmLangelier::txtAlkali, "txtAlkali", twipsRect(1080, 1920, 615, 375), "Label3", &records::WaterTest::Alkalinity, twipsRect(120, 1920, 975, 375)},
    {&frmLangelier::txtpH, "txtpH", twipsRect(1080, 2400, 615, 375), "Label4", &records::WaterTest::pH, twipsRect(120, 2400, 975, 375)},
    {&frmLangelier::txtCA, "txtCA", twipsRect(1080, 3000, 615, 375), "Label9", &records::WaterTest::CA, twipsRect(120, 3000, 975, 495)},
    {&frmLangelier::txtSalt, "txtSalt", twipsRect(1080, 3480, 615, 375), "Label8", &records::WaterTest::Salt, twipsRect(120, 3480, 975, 375)},
    {&frmLangelier::txtCl, "txtCl", twipsRect(1080, 3960, 615, 375), "Label11", &records::WaterTest::CL, twipsRect(120, 3960, 975, 375)},
    {&frmLangelier::txtTotalCL, "txtTotalCL", twipsRect(960, 4680, 615, 375), "Label13", &records::WaterTest::TotalCL, twipsRect(120, 4680, 975, 375)},
    {&frmLangelier::txtHardness, "txtHardness", twipsRect(960, 5160, 615, 375), "Label15", &records::WaterTest::TotalHardness, twipsRect(120, 5160, 975, 375)},
    {&frmLangelier::txtCopper, "txtCopper", twipsRect(2400, 4680, 615, 375), "Label16", &records::WaterTest::Copper, twipsRect(1680, 4680, 975, 375)},
    {&frmLangelier::txtIron, "txtIron", twipsRect(2400, 5160, 615, 375), "Label17", &records::WaterTest::Iron, twipsRect(1680, 5160, 975, 375)},
    {&frmLangelier::txtPhosphate, "txtPhosphate", twipsRect(4200, 4680, 615, 375), "Label18", &records::WaterTest::Phosphate, twipsRect(3120, 4680, 975, 375)},
    {&frmLangelier::txtSulphate, "txtSulphate", twipsRect(4200, 5160, 615, 375), "Label14", &records::WaterTest::Sulphate, twipsRect(3120, 5160, 975, 375)},
    {&frmLangelier::txtHOCL, "txtHOCL", twipsRect(5520, 4680, 615, 375), "Label19", &records::WaterTest::HOCL, twipsRect(4920, 4680, 615, 375)},
    {&frmLangelier::txtTDS, "txtTDS", twipsRect(5520, 5160, 615, 375), "Label20", &records::WaterTest::TDS, twipsRect(4920, 5160, 615, 375)},
    {nullptr, "txtNotes", twipsRect(960, 5640, 5175, 375), "Label21", &records::WaterTest::Notes, twipsRect(240, 5760, 735, 255)},
}};

// The web menu: item, caption, and the path opened under the site's base
// address (exactly as written, capitals included). Null: a separator.
struct WebItem {
    const char* name;
    const char* caption;
    const char* path;
};

const std::array<WebItem, 11> webMenu{{
    {"mnuhome", "Enter Website", "/"},
    {"mnusearch", "Search", "/search.html"},
    {"mnuline1", nullptr, nullptr},
    {"mnuproducts", "Products", "/products.html"},
    {"mnuservices", "Services", "/services.html"},
    {"mnuHelp", "Help", "/help.html"},
    {"mnuline2", nullptr, nullptr},
    {"mnulangelier", "Help - Clorvane", "/langelier.html"},
    {"mnuline3", nullptr, nullptr},
    {"mnusms", "SMS a Serviceman", "/SMSservice.html"},
    {"mnucontact", "Contact Us", "/contact.html"},
}};

struct LabelLook {
    const char* name;
    QRect geometry;
    QFont font;
    Qt::Alignment alignment;
    QColor fore;  // invalid: window text
    QColor back;  // invalid: window background
    bool border;
};

template <class Label = QLabel>
Label* makeLabel(QWidget* parent, const LabelLook& look, const QString& caption)
{
    auto* label = new Label(caption, parent);
    label->setObjectName(QLatin1String(look.name));
    label->setGeometry(look.geometry);
    label->setFont(look.font);
    label->setAlignment(look.alignment);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (look.border) {
        label->setFrameShape(QFrame::Box);
        label->setLineWidth(1);
    }
    setColours(label, QPalette::Window, look.back, QPalette::WindowText, look.fore);
    return label;
}

QPushButton* makeButton(QWidget* parent, const char* name, const char* caption, QRect geometry,
                        const QColor& face, const char* toolTip)
{
    auto* button = new FlatButton(QLatin1String(caption), parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(geometry);
    button->setFont(fonts::font(fonts::msSansSerif, 8.25));
    button->setFlat(true);
    button->setAutoDefault(true);  // Enter presses the button that has the focus
    button->setToolTip(QLatin1String(toolTip));
    QPalette palette = button->palette();
    palette.setColor(QPalette::Button, face);
    button->setPalette(palette);
    return button;
}

MultiLineTextBox* makeDisplayBox(QWidget* parent, const char* name, QRect geometry)
{
    auto* box = new MultiLineTextBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setGeometry(geometry);
    box->setFont(fonts::font(fonts::msSansSerif, 9.75, true));
    box->setFrameStyle(QFrame::Box | QFrame::Plain);
    box->setLineWidth(1);
    box->setLineAlignment(Qt::AlignHCenter);
    box->document()->setDocumentMargin(1);
    setColours(box, QPalette::Base, lightGrey, QPalette::Text, grey);
    return box;
}

} // namespace

QString frmLangelier::webAddressOf(const QString& menuItem)
{
    for (const WebItem& item : webMenu) {
        if (item.path && menuItem == QLatin1String(item.name))
            return QLatin1String(business::siteBase) + QLatin1String(item.path);
    }
    return {};
}

void frmLangelier::buildWindow()
{
    auto* client = new ClientArea(this);
    client->setObjectName(QStringLiteral("clientArea"));
    client->setFixedSize(clientSize);
    setCentralWidget(client);
    buildControls(client);
    buildMenus();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void frmLangelier::buildControls(QWidget* client)
{
    const QFont labelFont = fonts::font(fonts::msSansSerif, 8.25, true);
    QList<QWidget*> tabOrder;

    for (const ReadingField& field : readingFieldLayout) {
        // A reading's label ends in a colon; the notes' does not.
        const QString caption = QLatin1String(records::captionOf(field.field));
        QLabel* label = makeLabel(client, {field.labelName, field.labelGeometry, labelFont, Qt::AlignLeft | Qt::AlignTop, blue, white, false},
                                  field.box ? caption + u':' : caption);
        QWidget* box = nullptr;
        if (field.box) {
            auto* line = new QLineEdit(client);
            line->setMaxLength(std::numeric_limits<int>::max());  // no limit: a stored text comes back whole
            this->*field.box = line;
            box = line;
        } else {
            txtNotes = new MultiLineTextBox(client);
            txtNotes->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
            txtNotes->setFont(fonts::font(fonts::msSansSerif, 9.75));
            box = txtNotes;
        }
        box->setObjectName(QLatin1String(field.name));
        box->setGeometry(field.geometry);
        // The label beside a field names it, for screen readers too.
        label->setBuddy(box);
        box->setAccessibleName(caption);
        setColours(box, QPalette::Base, lightGrey, QPalette::Text, field.box ? QColor() : QColor(0, 0, 0));
        tabOrder.append(box);
    }

    makeLabel(client, {"Label5", twipsRect(240, 120, 3975, 375), fonts::font(fonts::arial, 20.25, true), Qt::AlignLeft | Qt::AlignTop, {}, {}, false},
              QStringLiteral("%1 Results").arg(QLatin1String(business::appTitle)));
    lblDate = makeLabel<FittingLabel>(client, {"lblDate", twipsRect(240, 600, 3615, 255), fonts::font(fonts::msSansSerif, 12), Qt::AlignHCenter | Qt::AlignTop, QColor(0, 128, 128), {}, false}, {});
    // The date line sets the test's moment: a click, or Enter, Space or F2
    // once the focus is on it, opens its editor (the window's event filter).
    // It takes the focus from the keyboard only: a click leaves the focus in
    // the box being typed in, to go on with once the moment is set.
    lblDate->setFocusPolicy(Qt::TabFocus);
    lblDate->setCursor(Qt::PointingHandCursor);
    lblDate->setToolTip(QStringLiteral("Date and time of the test: click to set when the sample was taken"));
    lblDate->setAccessibleName(QStringLiteral("Date of the test"));
    lblDate->setAccessibleDescription(QStringLiteral("Press Enter to set the date and time the sample was taken"));
    lblDate->installEventFilter(this);

    auto* image = new QLabel(client);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(twipsRect(4560, 120, 1365, 1560));
    image->setFrameStyle(QFrame::Box | QFrame::Plain);
    image->setLineWidth(1);
    image->setScaledContents(true);
    image->setPixmap(QPixmap(QStringLiteral(":/resources/logo.jpg")));

    makeLabel(client, {"Label7", twipsRect(1920, 1000, 2415, 255), fonts::font(fonts::msSansSerif, 8.25, true), Qt::AlignHCenter | Qt::AlignTop, QColor(0, 0, 128), {}, false},
              QStringLiteral("Langelier Index Calculator"));
    lblLangelier = makeLabel<FittingLabel>(client, {"lblLangelier", twipsRect(2060, 1320, 1095, 615), fonts::font(fonts::msSansSerif, 24, true), Qt::AlignCenter, {}, palette().color(QPalette::Window), true}, {});

    indexShown();

    cmdSubmit = makeButton(client, "cmdSubmit", "Test", twipsRect(3360, 1440, 855, 375), QColor(255, 192, 192), "Calculate Langelier Index");
    cmdSubmit->setDefault(true);
    txtLang = makeDisplayBox(client, "txtLang", twipsRect(1920, 2040, 2295, 735));
    txtLang->setAccessibleName(QStringLiteral("Verdict"));

    makeLabel(client, {"Label6", twipsRect(4440, 1800, 1575, 255), fonts::font(fonts::arialBlack, 9), Qt::AlignHCenter | Qt::AlignTop, QColor(0, 0, 192), white, false},
              QLatin1String(business::telephone));

    Text1 = new MultiLineTextBox(client);
    Text1->setObjectName(QStringLiteral("Text1"));
    Text1->setGeometry(twipsRect(4440, 2160, 1575, 615));
    Text1->setFrameStyle(QFrame::NoFrame);
    Text1->setFont(fonts::font(fonts::msSansSerif, 8.25, true));
    Text1->setLineAlignment(Qt::AlignHCenter);
    setColours(Text1, QPalette::Base, palette().color(QPalette::Window), QPalette::Text, QColor(255, 0, 0));
    Text1->setAccessibleName(QStringLiteral("Postal address"));
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    Text1->setText(QLatin1String(business::postalLine1) + br + QLatin1String(business::postalLine2) + br
                   + QLatin1String(business::postalLine3) + br);

    const QColor commandFace(192, 192, 255);
    cmdClear = makeButton(client, "cmdClear", "New", twipsRect(4800, 2880, 855, 375), commandFace, "Clear Test Results");
    txtOther = makeDisplayBox(client, "txtOther", twipsRect(1920, 3000, 2295, 1335));
    txtOther->setAccessibleName(QStringLiteral("Advice"));
    // Advice on every optional reading and the readings to check may take
    // more lines than the box shows.
    txtOther->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    cmdPrint = makeButton(client, "cmdPrint", "Print Screen", twipsRect(4800, 3360, 855, 495), commandFace, "Print Test Screen");
    cmdDB = makeButton(client, "cmdDB", "Database", twipsRect(4800, 3960, 855, 375), commandFace, "Open Database Window");
    cmdDB->hide();
    cmdDose = makeButton(client, "cmdDose", "Dosing Plan", twipsRect(4800, 4365, 1215, 285), commandFace,
                         "What to add to the pool, and how much");

    makeLabel(client, {"Label12", twipsRect(130, 4400, 1695, 315), fonts::font(fonts::arial, 8.25, true), Qt::AlignLeft | Qt::AlignTop, grey, {}, false},
              QStringLiteral("EXTRA TEST INFO:"));
    makeLabel(client, {"Label10", twipsRect(1800, 6000, 2535, 255), fonts::font(fonts::msSansSerif, 9.75, true), Qt::AlignHCenter | Qt::AlignTop, QColor(192, 0, 0), white, false},
              QLatin1String(business::webAddress));

    // Enter in any text box runs Test, as the window's default button.
    const auto runTest = [this] { cmdSubmit->click(); };
    for (QLineEdit* line : client->findChildren<QLineEdit*>())
        connect(line, &QLineEdit::returnPressed, this, runTest);
    for (MultiLineTextBox* box : client->findChildren<MultiLineTextBox*>())
        connect(box, &MultiLineTextBox::returnPressed, this, runTest);

    // The seven readings Test evaluates. Only the user's own changes count
    // (typing, pasting, cutting, deleting, undoing, by keyboard or by the
    // context menu, or dropping text): the program's own filling of the boxes,
    // by New or by Open, leaves the result shown as it is.
    for (QLineEdit* reading : {txtTemp, txtCalcium, txtAlkali, txtpH, txtCA, txtSalt, txtCl})
        connect(reading, &QLineEdit::textEdited, this, &frmLangelier::readingEdited);

    // The marks of the seven readings, each just right of its box, over the
    // bracket that joins the readings to the result; hidden until Test finds
    // a reading outside what a pool holds.
    QLineEdit* const checked[] = {txtTemp, txtCalcium, txtAlkali, txtpH, txtCA, txtSalt, txtCl};
    for (std::size_t i = 0; i < marks_.size(); ++i) {
        auto* mark = new ReadingMark(client);
        mark->setObjectName(QStringLiteral("lblMark") + checked[i]->objectName().mid(3));
        const QRect box = checked[i]->geometry();
        mark->setGeometry(box.right() + 2, box.center().y() - markSide / 2, markSide, markSide);
        mark->setAccessibleName(QStringLiteral("Check %1").arg(evaluation::captionOf(evaluation::Reading(i))));
        mark->hide();
        marks_[i] = mark;
    }

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    Timer1->start();

    // Reading fields, then the buttons, then the display boxes, then the date
    // line (just before the first reading, the control above it); the text
    // boxes, the buttons and the date line are the only controls that take
    // the focus.
    tabOrder << cmdSubmit << cmdClear << cmdPrint << cmdDB << cmdDose << txtLang << Text1 << txtOther << lblDate;
    for (qsizetype i = 1; i < tabOrder.size(); ++i)
        setTabOrder(tabOrder.at(i - 1), tabOrder.at(i));
}

void frmLangelier::buildMenus()
{
    QMenuBar* bar = menuBar();
    bar->setNativeMenuBar(false);

    mnuweb = bar->addMenu(QLatin1Char('&') + QLatin1String(business::webAddress));
    mnuweb->setObjectName(QStringLiteral("mnuweb"));
    for (const WebItem& item : webMenu) {
        QAction* action = item.caption ? mnuweb->addAction(QLatin1String(item.caption)) : mnuweb->addSeparator();
        action->setObjectName(QLatin1String(item.name));
        if (item.path) {
            const QString address = webAddressOf(QLatin1String(item.name));
            connect(action, &QAction::triggered, this, [address] { desktop::openUrl(QUrl(address)); });
        }
    }

    QAction* mnuHow = bar->addAction(QStringLiteral("&How it Works"));
    mnuHow->setObjectName(QStringLiteral("mnuHow"));
    connect(mnuHow, &QAction::triggered, this, &frmLangelier::mnuHow_Click);
    QAction* mnuupdates = bar->addAction(QStringLiteral("Check For &Updates"));
    mnuupdates->setObjectName(QStringLiteral("mnuupdates"));
    connect(mnuupdates, &QAction::triggered, this, &frmLangelier::mnuupdates_Click);
    QAction* mnuexit = bar->addAction(QStringLiteral("E&xit"));
    mnuexit->setObjectName(QStringLiteral("mnuexit"));
    connect(mnuexit, &QAction::triggered, this, &QWidget::close);
}
