// The update lookup: recognises the card of the chosen drive, asks the
// service about it and fills the main form with the answer.
#pragma once

#include "core/baseasyncworker.h"

#include <QMessageBox>
#include <QString>
#include <utility>

// A release text's number: a four-digit year, h or H and one digit anywhere
// in the text, read as year + digit / 10. {false, 0} without such a part.
std::pair<bool, double> ParseVersion(const QString &text);

class UpdateChecker : public BaseAsyncWorker
{
    Q_OBJECT
public:
    explicit UpdateChecker(QObject *parent = nullptr);

    // Runs on a thread of its own; every change of the main form goes to the
    // GUI thread, in order.
    bool Run() override;
    bool CheckParameters() override;
    bool Stop() override;

signals:
    // The up-to-date notice; its receiver blocks the lookup until it is closed.
    void ShowMessageBox(QString subject, QString message, QMessageBox::Icon icon);
};
