// The program keeps a light look of its own under any desktop theme: the
// layouts fix light backgrounds, so a dark theme's light text colours must
// never reach them. The desktop's palette here is a dark one, as a dark GTK or
// KDE theme hands it to Qt.
#include "gui/database_window/frmDB.h"
#include "gui/help_window/frmHelp.h"
#include "gui/desktop/desktop.h"
#include "gui/main_window/frmLangelier.h"
#include "support/quiet_offscreen.h"
#include "support/recorded_desktop.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QHash>
#include <QTextEdit>

#include <cmath>

namespace {

QPalette darkDesktopPalette()
{
    QPalette dark;
    const QColor window(46, 52, 54), text(238, 238, 236), base(30, 30, 30), button(60, 60, 60);
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        dark.setColor(group, QPalette::Window, window);
        dark.setColor(group, QPalette::WindowText, text);
        dark.setColor(group, QPalette::Base, base);
        dark.setColor(group, QPalette::Text, text);
        dark.setColor(group, QPalette::Button, button);
        dark.setColor(group, QPalette::ButtonText, text);
        dark.setColor(group, QPalette::ToolTipBase, base);
        dark.setColor(group, QPalette::ToolTipText, text);
    }
    return dark;
}

// WCAG relative luminance and contrast ratio.
double luminance(const QColor& c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The colour a widget's text is drawn on: its own where it fills its
// background, else that of the nearest ancestor that does (the window at last).
QColor backgroundBehind(const QWidget* w, QPalette::ColorRole role)
{
    for (const QWidget* at = w; at; at = at->parentWidget()) {
        if (at == w && role != QPalette::Window)
            return at->palette().color(role);
        if (at->autoFillBackground() || at->isWindow())
            return at->palette().color(QPalette::Window);
    }
    return {};
}

struct TextColours {
    QString what;
    QColor text;
    QColor back;
};

QList<TextColours> textsOf(const QWidget& window)
{
    QList<TextColours> found;
    for (const QWidget* w : window.findChildren<QWidget*>()) {
        const QString name = window.objectName() + u'.' + w->objectName();
        if (qobject_cast<const QLabel*>(w)) {
            if (!static_cast<const QLabel*>(w)->text().isEmpty() || w->objectName() == u"lblDate")
                found.append({name, w->palette().color(w->foregroundRole()), backgroundBehind(w, QPalette::Window)});
        } else if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) || qobject_cast<const QComboBox*>(w)
                   || qobject_cast<const QAbstractItemView*>(w)) {
            if (!w->objectName().isEmpty())
                found.append({name, w->palette().color(QPalette::Text), backgroundBehind(w, QPalette::Base)});
        } else if (qobject_cast<const QAbstractButton*>(w)) {
            found.append({name, w->palette().color(QPalette::ButtonText), w->palette().color(QPalette::Button)});
        }
    }
    return found;
}

// Texts whose colours the layout itself fixes below 4.5 : 1, kept as laid
// out, each with the least ratio it keeps: the grey verdict and advice on
// light grey, the grey heading of the extra readings, and the red postal
// address and teal date line on the window background.
const QHash<QString, double> laidOutBelowAA{{QStringLiteral("frmLangelier.txtLang"), 2.9},
                                            {QStringLiteral("frmLangelier.txtOther"), 2.9},
                                            {QStringLiteral("frmLangelier.Label12"), 3.3},
                                            {QStringLiteral("frmLangelier.Text1"), 3.4},
                                            {QStringLiteral("frmLangelier.lblDate"), 4.1}};

} // namespace

class tst_OwnLook : public QObject, private RecordedDesktop {
    Q_OBJECT
private slots:
    void initTestCase();
    void readableUnderADarkTheme();
    void accessibleNames_data();
    void accessibleNames();
    void cleanupTestCase();

private:
    std::unique_ptr<frmLangelier> main;
};

void tst_OwnLook::initTestCase()
{
    if (const QByteArray reason = qgetenv("CLORVANE_THEME_SKIP"); !reason.isEmpty())
        QSKIP(reason.constData());
    quietOffscreenPlatform();
    install();
    if (qEnvironmentVariableIsSet("CLORVANE_EXPECT_DARK_THEME")) {
        // Run by with_dark_gtk_theme.sh: the desktop's own dark theme.
        QVERIFY2(QApplication::palette().color(QPalette::Window).lightness() < 128, "this run's desktop theme is not dark");
    } else {
        QApplication::setPalette(darkDesktopPalette());  // what a dark desktop theme hands Qt
    }
    desktop::useOwnLook();
    QCOMPARE(QApplication::palette().color(QPalette::Window), QColor(239, 239, 239));
    QCOMPARE(QApplication::palette().color(QPalette::Text), QColor(Qt::black));
    main = std::make_unique<frmLangelier>();
    main->show();
    QMetaObject::invokeMethod(main.get(), "cmdDB_Click");
    QMetaObject::invokeMethod(main.get(), "mnuHow_Click");
    QVERIFY(main->databaseWindow && main->helpWindow);
}

void tst_OwnLook::cleanupTestCase()
{
    main.reset();
    uninstall();
}

void tst_OwnLook::readableUnderADarkTheme()
{
    int checked = 0;
    for (const QWidget* window : {static_cast<QWidget*>(main.get()), main->databaseWindow.data(), main->helpWindow.data()}) {
        for (const TextColours& t : textsOf(*window)) {
            const double ratio = contrast(t.text, t.back);
            const QString where = QStringLiteral("%1: %2 on %3, %4 : 1").arg(t.what, t.text.name(), t.back.name()).arg(ratio, 0, 'f', 2);
            QVERIFY2(ratio >= laidOutBelowAA.value(t.what, 4.5), qPrintable(where));
            ++checked;
        }
    }
    QVERIFY(checked > 40);
}

void tst_OwnLook::accessibleNames_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");

    const char* fields[][2] = {{"txtTemp", "Temp (C)"}, {"txtCalcium", "Calcium Hardness"}, {"txtAlkali", "Alkalinity"},
                               {"txtpH", "pH"}, {"txtCA", "Cyanuric Acid (ppm)"}, {"txtSalt", "Salt (ppt)"},
                               {"txtCl", "Chlorine"}, {"txtTotalCL", "Total CL"}, {"txtHardness", "Total Hardness"},
                               {"txtCopper", "Copper"}, {"txtIron", "Iron"}, {"txtPhosphate", "Phosphate"},
                               {"txtSulphate", "Sulphate"}, {"txtHOCL", "HOCL"}, {"txtTDS", "TDS"}, {"txtNotes", "Notes"},
                               {"lblLangelier", "Langelier index"}, {"txtLang", "Verdict"}, {"txtOther", "Advice"},
                               {"cmbName", "Name"}, {"lstRecords", "Stored tests"}};
    for (const auto& [control, name] : fields)
        QTest::newRow(control) << control << name;
}

void tst_OwnLook::accessibleNames()
{
    QFETCH(QString, control);
    QFETCH(QString, name);
    QWidget* w = main->findChild<QWidget*>(control);
    if (!w)
        w = main->databaseWindow->findChild<QWidget*>(control);
    QVERIFY(w);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(w);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), name);

    // Where a label stands beside the field, it is the field's buddy.
    for (const QLabel* label : w->window()->findChildren<QLabel*>()) {
        if (label->buddy() == w)
            return;
    }
    QVERIFY2(control == u"lblLangelier" || control == u"txtLang" || control == u"txtOther" || control == u"lstRecords",
             "no label names this field");
}

QTEST_MAIN(tst_OwnLook)
#include "tst_own_look.moc"
