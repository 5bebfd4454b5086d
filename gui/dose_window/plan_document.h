#pragma once

#include "core/dosing/plan.h"
#include "core/evaluation/sample_evaluation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>

class QPagedPaintDevice;
class QPainter;
class QRectF;

// The dosing plan on paper, for the technician to follow and the customer to
// keep: the business's header, the customer, the pool and the date; the
// test's readings with their index and verdict; the plan's steps with their
// amounts and how to add them; its notes; the water after the plan with its
// index and verdict; the safety lines; and a line to sign "Added by". Text is
// drawn as text, so a PDF's words can be searched and copied.
namespace plan_document {

struct PlanDocument {
    QString customer;          // the name the tests are filed under (may be empty)
    QString pool;              // the pool in one line (dosing::poolText)
    QDateTime printedAt;
    QLocale locale;            // how the readings were typed and the numbers are written
    QString testDate;          // the test's date as the main window or the records show it
    evaluation::SampleReadings readings;  // the test's readings, as typed
    dosing::Plan plan;
};

// The plan's pages on `device`, from its first page on: the header, then
// the plan. False when painting could not begin or end.
bool paint(QPagedPaintDevice& device, const PlanDocument& document);

// The plan without the business's header, under `title`, painted with
// `painter` on `device` inside `area` from `top` down, new pages as needed
// (each numbered by the caller); gives how many pages it started after the
// first. For the history's report, which has a header of its own.
int paintSection(QPainter& painter, QPagedPaintDevice& device, const QRectF& area, qreal top,
                 const PlanDocument& document, const QString& title);

// On the default printer, as Print Report prints: false when there is no
// default printer or the job could not be printed.
bool printOnDefaultPrinter(const PlanDocument& document);

// As a PDF at `path` (A4, or Letter where the locale measures in US units;
// 300 dpi) through a files::SafeFile. None on success, else the message.
std::optional<QString> savePdf(const QString& path, const PlanDocument& document);

// The job's and the document's title: "Dosing Plan - NAME" ("Dosing Plan"
// without a name).
QString titleOf(const PlanDocument& document);

} // namespace plan_document
