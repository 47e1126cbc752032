// The settings dialog: copy method, card preparation method and compression
// method, kept for the rest of the run (nothing is written to disk).
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QString>

class QComboBox;
class Ui_DlgSettings;

// Shown again by the dialog; nothing else reads them. The copy method, which
// the copier factory reads, is copyMethod (operations/basefilecopier.h).
extern int cardPreparationMethod;
extern int compressionMethod;

class DlgSettings : public QDialog
{
    Q_OBJECT

public:
    explicit DlgSettings(QWidget *parent = nullptr);
    ~DlgSettings() override;

public slots:
    // Stores the three choices and ends with 0; refuses a copy method that
    // needs Vista on an older system.
    void on_btnOk_clicked();
    // Ends with 1; nothing is stored.
    void on_btnCancel_clicked();

private:
    using Choices = QList<QPair<int, QString>>;
    static void fill(QComboBox *combo, const Choices &choices, int current);
    static int chosenId(const QComboBox *combo, const Choices &choices);

    Ui_DlgSettings *ui;
    Choices preparationChoices;
    Choices copyChoices;
    Choices compressionChoices;
};
