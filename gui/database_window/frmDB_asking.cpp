// The database window's questions, and what DB says where it opens nothing:
// the Yes/No of Update and Delete, Record Results' question on readings no
// pool holds, and the words in place of a records file's SQLite tool.
#include "gui/database_window/frmDB.h"

#include "business_settings.h"
#include "core/evaluation/reading_checks.h"
#include "core/evaluation/water_balance.h"
#include "core/records/message_text.h"
#include "gui/desktop/desktop.h"

#include <QStringList>
#include <QUrl>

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

bool frmDB::readingsConfirmed(const records::WaterTest& test)
{
    // The readings as Test checks them, in the regional format they were
    // typed in: one question for all those outside what a pool holds (or
    // that no water has, stored without Test).
    const auto text = [](const records::FieldValue& value) { return value.value_or(QString()); };
    const std::vector<evaluation::ReadingCheck> found = evaluation::checkReadings(
        {text(test.Temp), text(test.CalciumHardness), text(test.Alkalinity), text(test.pH), text(test.CA),
         text(test.Salt), text(test.CL)},
        QLocale());
    if (found.empty())
        return true;
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    QStringList lines;
    for (const evaluation::ReadingCheck& check : found)
        lines << check.text;
    desktop::Message message;
    message.icon = QMessageBox::Question;
    message.title = QStringLiteral("Record Results");
    message.text = (found.size() == 1 ? QStringLiteral("A reading of this test is outside what a pool holds:")
                                      : QStringLiteral("Readings of this test are outside what a pool holds:"))
                   + br + lines.join(br) + br + br
                   + QStringLiteral("Store the test as it is? Choose No to check the readings first.");
    message.buttons = QMessageBox::Yes | QMessageBox::No;
    message.defaultButton = QMessageBox::No;
    return desktop::showMessage(this, message) == QMessageBox::Yes;
}

void frmDB::cmdDB_Click()
{
    if (!location_.onServer()) {
        // The file goes to the desktop's application for SQLite files (the
        // installed MIME definition makes clorvane.mdb one); what it makes of
        // it is not examined. With none installed, or no opener at all, the
        // opener would fail where no one sees it: this window says so.
        const std::optional<QString> application
            = desktop::defaultApplication(QStringLiteral("application/vnd.sqlite3"));
        if (application && application->isEmpty())
            tellNotOpened(QStringLiteral("no program for SQLite files is installed (DB Browser for SQLite, package sqlitebrowser)"));
        else if (!desktop::openUrl(QUrl::fromLocalFile(Dbase)))
            tellNotOpened(QStringLiteral("the desktop has no program that opens files (xdg-open, package xdg-utils)"));
        return;
    }
    // No SQLite tool opens a server: say where the records are, and how its
    // administrator keeps the names there.
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    desktop::Message message;
    message.icon = QMessageBox::Information;
    message.title = QStringLiteral("%1 Database").arg(QLatin1String(business::appTitle));
    const QString security = store_->connectionSecurity();
    message.text = QStringLiteral("The stored tests are kept on the shop's PostgreSQL server, not in a file.") + br
                   + store_->where() + br + (security.isEmpty() ? QString() : security + br) + br
                   + QStringLiteral("The names offered for filing a test are kept there in the table \"Names\". "
                                    "The owner of the tables adds one with, for example:")
                   + br
                   + QStringLiteral("    psql \"service=%1 user=clorvane_owner\" -c "
                                    "\"INSERT INTO \\\"Names\\\" (\\\"Name\\\") VALUES ('Smith')\"")
                         .arg(location_.service);
    desktop::showMessage(this, message);
}

void frmDB::tellNotOpened(const QString& why)
{
    const QString br = QString::fromUtf16(evaluation::lineBreak);
    desktop::Message message;
    message.icon = QMessageBox::Information;
    message.title = QStringLiteral("%1 Database").arg(QLatin1String(business::appTitle));
    message.text
        = QStringLiteral("The records file was not opened: %1.").arg(why) + br + Dbase
          + br + br
          + QStringLiteral("The names offered for filing a test are kept in it: install the program and press DB "
                           "again, or add a name with the sqlite3 shell (package sqlite3), for example:")
          + br
          + QStringLiteral("    sqlite3 %1 \"INSERT INTO Names (Name) VALUES ('Smith')\"").arg(records::shellWord(Dbase))
          + br + QStringLiteral("This window offers the name the next time it opens.");
    desktop::showMessage(this, message);
}
