// Base of every worker: one long operation run synchronously on the calling
// thread, reporting progress and status by signals and failures by texts.
#pragma once

#include <QObject>
#include <QString>

class BaseAsyncWorker : public QObject {
    Q_OBJECT
public:
    explicit BaseAsyncWorker(QObject *parent = nullptr) : QObject(parent) {}

    // Does the whole operation; false with HasError and the texts set.
    virtual bool Run() = 0;
    // Checks the inputs before Run; false with HasError and the texts set.
    virtual bool CheckParameters() = 0;
    // Asks the operation to end early (kills an external program).
    virtual bool Stop() = 0;

    bool HasError = false;
    QString ErrorTitle;    // short Persian title
    QString ErrorMessage;  // Persian advice for the user
    QString ErrorDetail;   // English detail for the log and the service

signals:
    // A fraction 0..1, or -1 while the step cannot be measured.
    void ProgressChanged(double progress);
    void StatusChanged(QString status);

public slots:
    void OnOperationStopped() { Stop(); }

protected:
    // Sets the failure flag and texts in one go.
    void SetError(const QString &title, const QString &message, const QString &detail)
    {
        HasError = true;
        ErrorTitle = title;
        ErrorMessage = message;
        ErrorDetail = detail;
    }
};
