// The question asked when the user closes the main window: keep the program
// in the system tray (1) or quit (0; also Escape and the close button).
#pragma once

#include "core/messagebox.h"

#include <QDialog>

class Ui_DialogShowInTaskbar;

class DialogShowInTaskbar : public QDialog, public MessageBox::Described
{
    Q_OBJECT

public:
    explicit DialogShowInTaskbar(QWidget *parent = nullptr);
    ~DialogShowInTaskbar() override;

    MessageBox::Request describe() const override;

public slots:
    void on_btnNo_clicked();
    void on_btnYes_clicked();

private:
    Ui_DialogShowInTaskbar *ui;
};
