// What an operation hands back: the handler's work to RunAsync (WorkResult),
// and RunAsync to the main window (OperationResult).
#pragma once

#include <QMetaType>
#include <QString>
#include <QUuid>

// The work's outcome, as its worker left it.
struct WorkResult
{
    QString ErrorTitle;   // short Persian title
    QString ErrorMessage; // Persian advice
    QString ErrorDetail;  // English detail, for the log and the service
    bool ShowDialog = true;
    bool Success = false;
    // Persian lines that a successful result's message adds.
    QString Note;
    // 0 or more: the result's SelectDrive (entry index plus 1); -1 leaves it.
    int SelectDrive = -1;
};

// What the main window shows and does at the end of an operation.
struct OperationResult
{
    enum SeverityLevel { Success = 0, Warning = 1, Error = 2 };

    QString Subject;
    QString Message;
    // The first 32 bits of the operation id; 0 for none.
    quint32 TrackingId = 0;
    int Severity = Success;
    bool ShowDialog = true;
    // The drive list's entry to select, plus 1; 0 selects nothing.
    int SelectDrive = 0;
};

// The number the user quotes to support: the first group of the id.
inline quint32 trackingIdOf(const QUuid &operationId)
{
    return operationId.data1;
}

Q_DECLARE_METATYPE(OperationResult)
Q_DECLARE_METATYPE(OperationResult *)
