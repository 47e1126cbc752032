/*
 * Edits three process-wide settings through combo boxes and writes them back only when OK is
 * accepted. Each box has a list of id and text pairs: the constructor fills the box and selects
 * the entry whose id is the current setting, and OK turns the selected text back into its id. OK
 * ends with 0 and Cancel with 1, the opposite of QDialog's Accepted (1) and Rejected (0).
 */
#include "ui/dlgsettings.h"

#include "core/messagebox.h"
#include "core/utility.h"
#include "operations/basefilecopier.h"
#include "ui_dlgsettings.h"

#include <QMessageBox>
#include <QPushButton>

// 0 is the id of the default entry in each list; the values outlive the dialog, so the next one
// opens on them.
int cardPreparationMethod = 0;
int compressionMethod = 0;

DlgSettings::DlgSettings(QWidget *parent)
    : QDialog(parent)
    , ui(new Ui_DlgSettings)
{
    ui->setupUi(this);
    // Tab from top to bottom. setTabOrder reads the chain as a ring and
    // leaves it alone when the dialog's no-focus place is all that stands
    // between two widgets; taking focus by Tab for a moment makes the dialog
    // the ring's start.
    setFocusPolicy(Qt::TabFocus);
    QWidget::setTabOrder(this, ui->cmb_prepair);
    QWidget::setTabOrder(ui->cmb_prepair, ui->cmb_fileCopy);
    QWidget::setTabOrder(ui->cmb_fileCopy, ui->cmb_compress);
    QWidget::setTabOrder(ui->cmb_compress, ui->btnOk);
    QWidget::setTabOrder(ui->btnOk, ui->btnCancel);
    setFocusPolicy(Qt::NoFocus);

    // The ids are stored, not the positions, and the two differ: a stored 1 selects the fourth
    // entry, index 3. Entries can be reordered freely, but not renumbered.
    preparationChoices = {
        {0, QStringLiteral("پیش فرض - default")},
        {2, QStringLiteral("آماده سازی با فرمت کردن مموری")},
        {3, QStringLiteral("آماده سازی با اسکن دیسک")},
        {1, QStringLiteral("بدون نیاز به آماده سازی")},
    };
    copyChoices = {
        {0, QStringLiteral("پیش فرض - default")},
        {1, QStringLiteral("ماژول IFileOperation")},
        {2, QStringLiteral("ماژول ShFileOperation")},
        {3, QStringLiteral("ماژول داخلی")},
    };
    compressionChoices = {
        {0, QStringLiteral("پیش فرض - default")},
        {1, QStringLiteral("ماژول SevenZip")},
    };

    fill(ui->cmb_prepair, preparationChoices, cardPreparationMethod);
    fill(ui->cmb_fileCopy, copyChoices, copyMethod.load());
    fill(ui->cmb_compress, compressionChoices, compressionMethod);
}

DlgSettings::~DlgSettings()
{
    delete ui;
}

// The text serves as both label and item data, and chosenId() searches by that data. An id that is
// not in the list leaves the box on its first entry.
void DlgSettings::fill(QComboBox *combo, const Choices &choices, int current)
{
    for (const auto &choice : choices)
        combo->addItem(choice.second, choice.second);
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).first == current)
            combo->setCurrentIndex(i);
}

// The first matching text wins, so texts within one list must differ. Without a match the result
// is 0, the default.
int DlgSettings::chosenId(const QComboBox *combo, const Choices &choices)
{
    const QString text = combo->currentData().toString();
    for (const auto &choice : choices)
        if (choice.second == text)
            return choice.first;
    return 0;
}

void DlgSettings::on_btnOk_clicked()
{
    // Checked before anything is stored: a refusal leaves all three settings as they were and the
    // dialog open for another choice.
    const int copy = chosenId(ui->cmb_fileCopy, copyChoices);
    // The copy tool's interface came with Vista; "automatic" is resolved by
    // the copier factory on every system.
    if (copy == 1 && Utility::IsOlderThanVista()) {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("خطا"));
        box.setText(QStringLiteral("گزینه ی انتخاب شده برای نحوه ی کپی فایلها تنها برای ویندوز ویستا و بعد از آن قابل "
                                   "انتخاب است. لطفا گزینه دیگری را انتخاب نمایید"));
        box.setIcon(QMessageBox::Warning);
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        Utility::CenterOnMainWindow(&box);
        MessageBox::execBox(&box);
        return;
    }
    cardPreparationMethod = chosenId(ui->cmb_prepair, preparationChoices);
    copyMethod = copy;
    compressionMethod = chosenId(ui->cmb_compress, compressionChoices);
    done(0);
}

void DlgSettings::on_btnCancel_clicked()
{
    done(1);
}
