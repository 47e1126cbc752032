// The choice of the card for a backup or a restore: the ready removable
// drives, by their true labels; Continue only once one is chosen.
#pragma once

#include <QDialog>
#include <QString>

class Ui_RestoreDriverSelectDialog;

class RestoreDriverSelectDialog : public QDialog
{
    Q_OBJECT

public:
    explicit RestoreDriverSelectDialog(QWidget *parent = nullptr);
    ~RestoreDriverSelectDialog() override;

    // The chosen drive's root; set by Continue.
    QString SelectedDrive;

    // The operation named in the invitation ("_op_" in its text).
    void setOperationWord(const QString &word);

public slots:
    void on_btnCancel_clicked(bool);
    void on_btnContinue_clicked(bool);
    void on_cmb_drv_currentIndexChanged(int index);

private:
    Ui_RestoreDriverSelectDialog *ui;
};
