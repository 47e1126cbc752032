/*
 * Presents a generated form as a yes/no question answered through the dialog's result code.
 */
#include "ui/dialogshowintaskbar.h"

#include "ui_dialogshowintaskbar.h"

DialogShowInTaskbar::DialogShowInTaskbar(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DialogShowInTaskbar)
{
    // This also connects the on_..._clicked slots by name, so renaming a button or slot breaks the
    // link.
    ui->setupUi(this);
}

DialogShowInTaskbar::~DialogShowInTaskbar()
{
    delete ui;
}

MessageBox::Request DialogShowInTaskbar::describe() const
{
    MessageBox::Request request;
    request.title = windowTitle();
    request.message = ui->label->text();
    // These ids must equal the codes given to done() below.
    request.choices = {{ui->btnYes->text(), 1}, {ui->btnNo->text(), 0}};
    request.closedResult = 0;
    return request;
}

void DialogShowInTaskbar::on_btnNo_clicked()
{
    done(0);
}

void DialogShowInTaskbar::on_btnYes_clicked()
{
    done(1);
}
