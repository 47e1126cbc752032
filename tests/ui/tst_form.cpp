// The main window's form: widgets, layout cells, texts, style and pictures.
#include "ui/form/mainform.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

namespace {

// Counts automatic slot calls, to show what setupUi triggers by itself.
class FormHost : public QMainWindow
{
    Q_OBJECT
public:
    // Stays 0 if setupUi() changes the check box before it connects the slots.
    int startupToggles = 0;
public slots:
    // The name is the connection: Qt's connectSlotsByName() reads it as on_, object name, signal.
    // If the check box or this slot is renamed, no connection is made and the counter stays at 0.
    void on_chk_loadOnStartup_stateChanged(int) { ++startupToggles; }
};

QObject *child(QObject *root, const QString &name)
{
    // Searching for QObject finds layouts as well as widgets, at any depth, but not the root
    // itself.
    return root->findChild<QObject *>(name);
}

} // namespace

// Each test and each data row works on a form of its own: init() builds it and cleanup() destroys
// it, so a test may change texts or states without affecting the next.
class FormTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void widgetKinds_data();
    void widgetKinds();
    void texts_data();
    void texts();
    void gridCells_data();
    void gridCells();
    void windowSettings();
    void widgetSettings_data();
    void widgetSettings();
    void styleSheetRules();
    void boxLayouts_data();
    void boxLayouts();
    void creationOrder_data();
    void creationOrder();
    void richTexts();
    void retranslateRestoresTexts();
    void spacers();
    void pictures();
    void checkedBeforeSlotsConnected();
    void rightToLeftPlacement();

private:
    // Both objects are owned by the test and live from init() to cleanup(). The form's widgets
    // belong to the window through Qt's parent chain; ui gives access to them by member.
    FormHost *window = nullptr;
    Ui_MainWindow2 *ui = nullptr;
};

void FormTest::init()
{
    window = new FormHost;
    ui = new Ui_MainWindow2;
    ui->setupUi(window);
}

void FormTest::cleanup()
{
    // ui goes first, so its pointers to the widgets do not outlive the widgets, which are
    // destroyed with the window.
    delete ui;
    ui = nullptr;
    delete window;
    window = nullptr;
}

void FormTest::widgetKinds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parent");

    // The parent column follows ownership, not the place on screen. lblBanner lies in the layout
    // nested2, but its parent is centralWidget, because a layout hands its widgets to the widget
    // it is installed on. "Main" and "main" are two different layouts; the lookup by name respects
    // case.
    const char *rows[][3] = {
        {"centralWidget", "QWidget", "MainWindow2"},
        {"Main", "QGridLayout", "centralWidget"},
        {"main", "QGridLayout", "Main"},
        {"nested2", "QGridLayout", "main"},
        {"lblBanner", "QLabel", "centralWidget"},
        {"grdNews", "QHBoxLayout", "nested2"},
        {"label_9", "QLabel", "centralWidget"},
        {"lbl_news", "QLabel", "centralWidget"},
        {"chk_loadOnStartup", "QCheckBox", "centralWidget"},
        {"grdHelp", "QGridLayout", "nested2"},
        {"label_4", "QLabel", "centralWidget"},
        {"grpCurrentVer", "QGroupBox", "centralWidget"},
        {"currGrid", "QGridLayout", "grpCurrentVer"},
        {"lbl_drv", "QLabel", "grpCurrentVer"},
        {"horizontalLayout_4", "QHBoxLayout", "currGrid"},
        {"cmb_drv", "QComboBox", "grpCurrentVer"},
        {"btn_refr_drvs", "QPushButton", "grpCurrentVer"},
        {"label_3", "QLabel", "grpCurrentVer"},
        {"horizontalLayout", "QHBoxLayout", "currGrid"},
        {"txt_installed_version", "QLineEdit", "grpCurrentVer"},
        {"topButtons", "QHBoxLayout", "currGrid"},
        {"btn_backup", "QPushButton", "grpCurrentVer"},
        {"btn_restor", "QPushButton", "grpCurrentVer"},
        {"grdLatestVerStuff", "QGroupBox", "centralWidget"},
        {"StuffsGrid", "QGridLayout", "grdLatestVerStuff"},
        {"label_5", "QLabel", "grdLatestVerStuff"},
        {"txt_releaseDate", "QLineEdit", "grdLatestVerStuff"},
        {"grdinstallStuff", "QGroupBox", "centralWidget"},
        {"InstallStuffsGrid", "QGridLayout", "grdinstallStuff"},
        {"lblCarBrand", "QLabel", "grdinstallStuff"},
        {"txt_car_company", "QLineEdit", "grdinstallStuff"},
        {"lblCarModel", "QLabel", "grdinstallStuff"},
        {"cmb_car_model", "QComboBox", "grdinstallStuff"},
        {"lblUpdateSize", "QLabel", "grdinstallStuff"},
        {"txt_ize", "QLineEdit", "grdinstallStuff"},
        {"botButtons", "QHBoxLayout", "InstallStuffsGrid"},
        {"btn_download_install", "QPushButton", "grdinstallStuff"},
        {"horizontalLayout_3", "QGridLayout", "Main"},
        {"btn_Settings", "QToolButton", "centralWidget"},
        {"statusProgressBar", "QProgressBar", "centralWidget"},
        {"lbl_status", "QLabel", "centralWidget"},
    };
    for (const auto &row : rows)
        QTest::newRow(row[0]) << row[0] << row[1] << row[2];
}

void FormTest::widgetKinds()
{
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, parent);

    // The search for all matches, rather than the first, makes a second object of the same name
    // fail the test. Lookups by name elsewhere in these tests rely on names being unique.
    const QList<QObject *> found = window->findChildren<QObject *>(name);
    QCOMPARE(found.size(), 1);
    // className() gives the exact class, so a subclass put in place of the listed widget fails
    // too.
    QCOMPARE(QString(found.first()->metaObject()->className()), kind);
    // Nested layouts are owned by their parent layout; widgets by a widget.
    QVERIFY(found.first()->parent());
    QCOMPARE(found.first()->parent()->objectName(), parent);
}

void FormTest::texts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const char *property, const QString &expected) {
        // The row name joins object and property, as in "lbl_drv.toolTip", which keeps the rows of
        // one widget apart in the report.
        QTest::addRow("%s.%s", name, property) << QString(name) << QByteArray(property) << expected;
    };
    row("MainWindow2", "windowTitle", "نرم افزار بروز رسان vadore شرکت دوروال");
    // Blanks and line ends are part of the expected text: this label ends in five spaces, and
    // lblCarBrand below ends in a newline.
    row("label_9", "text", "اخبار:     ");
    row("lbl_news", "text", "");
    row("lblBanner", "text", "");
    row("chk_loadOnStartup", "text", "[?] نمایش برنامه در نوار ابزار ویندوز ");
    row("grpCurrentVer", "title", "نسخه ی کنونی برنامه");
    row("lbl_drv", "text", "مسیر کارت حافظه (مموری کارت)   ");
    row("lbl_drv", "toolTip",
        "<html><head/><body><p>درایوی که مموری کارت ولمور بروی آن قرار دارد</p></body></html>");
    row("cmb_drv", "whatsThis", "لیست درایوهای موجود برای انتخاب");
    row("btn_refr_drvs", "text", "");
    row("btn_refr_drvs", "whatsThis", "تازه سازی درایوهای موجود");
    row("btn_refr_drvs", "toolTip", "<html><head/><body><p>اسکن دوباره برای مموری کارت</p></body></html>");
    row("lbl_drv", "statusTip", "");
    row("lbl_drv", "whatsThis", "");
    row("label_3", "text", "نسخه ی کنونی نرم افزار");
    row("label_3", "toolTip", "<html><head/><body><p>نسخه ی کنونی نصب شده بروی مموری کارت</p></body></html>");
    row("btn_backup", "text", "(Backup) تهیه نسخه ی پشتیبان ");
    row("btn_backup", "whatsThis", "تهییه ی نسخه ی پشتیبان از مموری کارت");
    row("btn_restor", "text", "(Restore) بازیابی از نسخه پشتیبان");
    row("btn_restor", "whatsThis", "بازیابی مموری کارت از نسخه ی پشتیبان");
    row("grdLatestVerStuff", "title", "مرحله ی 1 - اطلاعات آخرین نسخه برنامه");
    row("label_5", "text", "تاریخ انتشار");
    row("grdinstallStuff", "title", "مرحله ی 2 - نصب آخرین نسخه برنامه");
    row("lblCarBrand", "text", "برند خودروساز/دستگاه\n");
    row("lblCarModel", "text", "مدل خودرو/دستگاه");
    row("lblCarModel", "toolTip", "لطفا مدل دستگاه/خودرو خود را انتخاب کنید");
    row("lblUpdateSize", "text", "حجم آپدیت (مگابایت)");
    row("btn_download_install", "text", "دانلود و به روز رسانی مموری کارت به آخرین نسخه نرم افزار");
    row("btn_Settings", "toolTip", "تنظیمات");
    row("btn_Settings", "text", "");
    row("lbl_status", "text", "");
    row("lbl_status", "styleSheet", "QLabel:disabled {\n color: black;\n}");
}

void FormTest::texts()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QString, expected);

    // child() searches below the window and cannot return the window itself, so the row for the
    // main window is handled apart.
    QObject *object = name == window->objectName() ? window : child(window, name);
    QVERIFY(object);
    // For a name that is not a property, property() gives an invalid variant, which turns into an
    // empty string. Rows that expect an empty text therefore depend on the property name being
    // spelled exactly.
    QCOMPARE(object->property(property.constData()).toString(), expected);
}

void FormTest::gridCells_data()
{
    QTest::addColumn<QString>("grid");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QRect>("cell"); // x = column, y = row, size = spans

    // The arguments come in the order of QGridLayout::addWidget(), row first, while QRect wants x
    // first, so they are swapped. The row for grdNews, 2, 0, 1, 2, becomes QRect(0, 2, 2, 1):
    // column 0, row 2, two columns wide, one row high.
    auto row = [](const char *grid, const char *item, int r, int c, int rowSpan, int colSpan) {
        QTest::addRow("%s/%s", grid, item) << QString(grid) << QString(item) << QRect(c, r, colSpan, rowSpan);
    };
    row("Main", "main", 0, 0, 1, 1);
    row("Main", "horizontalLayout_3", 1, 0, 1, 1);
    row("main", "nested2", 0, 0, 1, 1);
    row("nested2", "lblBanner", 0, 0, 1, 2);
    // The news line spans both columns, as the banner and the groups do:
    // a cut title has the form's whole width.
    row("nested2", "grdNews", 2, 0, 1, 2);
    // The row numbers have gaps. Rows 1, 3, 5, 12, 14 and 16 of this grid hold the stretching
    // spacers that spacers() checks, so moving a widget into one of them affects that test as
    // well.
    row("nested2", "chk_loadOnStartup", 4, 0, 1, 1);
    row("nested2", "grdHelp", 8, 0, 1, 1);
    row("nested2", "grpCurrentVer", 11, 0, 1, 2);
    row("nested2", "grdLatestVerStuff", 13, 0, 1, 2);
    row("nested2", "grdinstallStuff", 15, 0, 1, 2);
    row("grdHelp", "label_4", 1, 0, 1, 1);
    row("currGrid", "lbl_drv", 1, 0, 1, 1);
    row("currGrid", "horizontalLayout_4", 1, 1, 1, 1);
    row("currGrid", "label_3", 2, 0, 1, 1);
    row("currGrid", "horizontalLayout", 2, 1, 1, 1);
    row("currGrid", "topButtons", 4, 0, 1, 2);
    row("StuffsGrid", "label_5", 0, 0, 1, 1);
    row("StuffsGrid", "txt_releaseDate", 0, 1, 1, 1);
    row("InstallStuffsGrid", "lblCarBrand", 20, 0, 1, 1);
    row("InstallStuffsGrid", "txt_car_company", 20, 1, 1, 1);
    row("InstallStuffsGrid", "lblCarModel", 21, 0, 1, 1);
    row("InstallStuffsGrid", "cmb_car_model", 21, 1, 1, 1);
    row("InstallStuffsGrid", "lblUpdateSize", 22, 0, 1, 1);
    row("InstallStuffsGrid", "txt_ize", 22, 1, 1, 1);
    row("InstallStuffsGrid", "botButtons", 23, 0, 1, 2);
    row("horizontalLayout_3", "btn_Settings", 0, 0, 1, 1);
    // The bar and the status label share cell 0, 1 on purpose: the label is laid over the bar.
    // rightToLeftPlacement() checks the result on screen.
    row("horizontalLayout_3", "statusProgressBar", 0, 1, 1, 1);
    row("horizontalLayout_3", "lbl_status", 0, 1, 1, 1);
}

void FormTest::gridCells()
{
    QFETCH(QString, grid);
    QFETCH(QString, item);
    QFETCH(QRect, cell);

    // The type is part of the search. horizontalLayout_3 is found here because it is a QGridLayout
    // in spite of its name.
    auto *layout = window->findChild<QGridLayout *>(grid);
    QVERIFY(layout);
    int index = -1;
    // Stops at the first match. If there is none, index stays -1 and the check after the loop
    // names the item and the grid.
    for (int i = 0; i < layout->count() && index < 0; ++i) {
        QLayoutItem *entry = layout->itemAt(i);
        // An item holds a widget, a layout or a spacer. For a spacer both calls give null, and the
        // next line skips it. The cast gives the two branches a common type.
        QObject *object = entry->widget() ? static_cast<QObject *>(entry->widget()) : entry->layout();
        if (object && object->objectName() == item)
            index = i;
    }
    QVERIFY2(index >= 0, qPrintable(item + " is not in " + grid));
    int r, c, rowSpan, colSpan;
    layout->getItemPosition(index, &r, &c, &rowSpan, &colSpan);
    QCOMPARE(QRect(c, r, colSpan, rowSpan), cell);
}

void FormTest::windowSettings()
{
    QCOMPARE(window->objectName(), QString("MainWindow2"));
    QCOMPARE(window->layoutDirection(), Qt::RightToLeft);
    QCOMPARE(window->size(), QSize(552, 680));
    QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Ignored);
    QCOMPARE(window->font().pointSize(), 15);
    QCOMPARE(window->font().weight(), int(QFont::Normal));
    // Compares pointers: the window must use the very widget that ui refers to.
    QCOMPARE(window->centralWidget(), ui->centralWidget);

    // A quick look for the rule heads and two declarations, which depends on the exact spacing.
    // styleSheetRules() compares the whole sheet and ignores blanks inside declarations.
    const QString style = window->styleSheet();
    for (const char *rule : {"QLineEdit {", "QLineEdit:!enabled {", "QGroupBox {", "QGroupBox:!enabled {",
                             "QGroupBox::title {", "QGroupBox::title:!enabled {", "QLabel:!enabled {",
                             "border: 2px solid green;", "background-color: rgb(240, 240, 240);"})
        QVERIFY2(style.contains(QLatin1String(rule)), rule);

    // A child takes over the window's right-to-left direction unless it has one of its own. These
    // two fields are set back to left-to-right explicitly.
    QCOMPARE(ui->cmb_drv->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(ui->txt_releaseDate->layoutDirection(), Qt::LeftToRight);
    QCOMPARE(ui->txt_installed_version->layoutDirection(), Qt::RightToLeft);
    // These are the flags as stored, not the side where the text is drawn; Qt mirrors left and
    // right for right-to-left widgets unless AlignAbsolute is set.
    QCOMPARE(ui->txt_ize->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    QCOMPARE(ui->txt_car_company->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    for (QLineEdit *field : {ui->txt_installed_version, ui->txt_releaseDate, ui->txt_car_company, ui->txt_ize})
        QVERIFY(field->isReadOnly());
    QCOMPARE(ui->lblBanner->contextMenuPolicy(), Qt::CustomContextMenu);
    QCOMPARE(ui->lblBanner->minimumSize(), QSize(530, 200));
    // family() returns the name that was asked for, not the font that was found, so this also
    // holds on a system without Tahoma.
    QCOMPARE(ui->lbl_status->font().family(), QString("Tahoma"));
    QVERIFY(ui->lbl_status->font().bold());
    QCOMPARE(ui->lbl_status->font().pointSize(), 12);
    QCOMPARE(ui->lbl_status->font().weight(), int(QFont::Bold));
    // The status label lies over the bar, so a percentage drawn by the bar would run into the
    // status text.
    QVERIFY(!ui->statusProgressBar->isTextVisible());
    QCOMPARE(ui->statusProgressBar->value(), 0);
    QCOMPARE(ui->btn_refr_drvs->iconSize(), QSize(14, 14));
    QCOMPARE(ui->btn_refr_drvs->maximumWidth(), 30);
    QVERIFY(ui->chk_loadOnStartup->toolTip().contains("<img src=\":/new/Resources/taskbar.jpg\"/>"));
    QVERIFY(ui->label_4->text().contains("color:#005500;\">را فشار دهید F1 لطفا برای مشاهده ی راهنما کلید*</span>"));
    QCOMPARE(ui->currGrid->contentsMargins().left(), 9);
    QCOMPARE(ui->currGrid->contentsMargins().top(), 9);
}

void FormTest::widgetSettings_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("property");
    QTest::addColumn<QVariant>("expected");

    auto row = [](const char *name, const char *property, const QVariant &expected) {
        QTest::addRow("%s.%s", name, property) << QString(name) << QByteArray(property) << expected;
    };
    // The flags and enums are wrapped with their own type, so that the variant has the same type
    // as the one property() returns.
    auto align = [](Qt::Alignment a) { return QVariant::fromValue(a); };
    auto policy = [](QSizePolicy::Policy h, QSizePolicy::Policy v) { return QVariant(QSizePolicy(h, v)); };
    // Qt's value for "no limit". QSize(40, maxExtent) thus caps the width at 40 and leaves the
    // height free.
    const int maxExtent = QWIDGETSIZE_MAX;

    row("MainWindow2", "enabled", true);
    row("MainWindow2", "maximumSize", QSize(65535, 65535));
    row("MainWindow2", "baseSize", QSize(0, 0));
    row("MainWindow2", "windowOpacity", 1.0);
    row("lblBanner", "sizePolicy", policy(QSizePolicy::Preferred, QSizePolicy::Fixed));
    // With the minimum of 530 by 200 checked in windowSettings(), the banner may grow up to
    // tenfold in each direction. scaledContents is false, so its picture is not stretched with it.
    row("lblBanner", "maximumSize", QSize(5300, 2000));
    row("lblBanner", "baseSize", QSize(0, 0));
    row("lblBanner", "frameShape", QVariant::fromValue(QFrame::Box));
    row("lblBanner", "scaledContents", false);
    row("lblBanner", "alignment", align(Qt::AlignCenter));
    row("lblBanner", "indent", -1);
    row("lblBanner", "openExternalLinks", false);
    row("label_9", "sizePolicy", policy(QSizePolicy::Minimum, QSizePolicy::Preferred));
    row("label_9", "minimumSize", QSize(0, 0));
    row("label_9", "maximumSize", QSize(40, maxExtent));
    row("chk_loadOnStartup", "checked", true);
    row("label_4", "enabled", true);
    row("label_4", "layoutDirection", QVariant::fromValue(Qt::RightToLeft));
    row("label_4", "alignment", align(Qt::AlignCenter));
    row("grpCurrentVer", "enabled", true);
    row("grpCurrentVer", "flat", false);
    row("lbl_drv", "minimumSize", QSize(170, 0));
    row("btn_refr_drvs", "minimumSize", QSize(0, 27));
    row("btn_refr_drvs", "maximumSize", QSize(30, maxExtent));
    row("txt_installed_version", "alignment", align(Qt::AlignRight | Qt::AlignVCenter));
    row("grdLatestVerStuff", "enabled", true);
    row("grdLatestVerStuff", "flat", false);
    row("grdLatestVerStuff", "checkable", false);
    row("txt_releaseDate", "alignment", align(Qt::AlignRight | Qt::AlignVCenter));
    row("grdinstallStuff", "enabled", true);
    row("grdinstallStuff", "autoFillBackground", false);
    row("grdinstallStuff", "flat", false);
    row("btn_download_install", "minimumSize", QSize(0, 0));
    row("btn_Settings", "minimumSize", QSize(30, 30));
    row("statusProgressBar", "minimumSize", QSize(0, 30));
    row("statusProgressBar", "alignment", align(Qt::AlignCenter));
    row("lbl_status", "alignment", align(Qt::AlignCenter));
}

void FormTest::widgetSettings()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, property);
    QFETCH(QVariant, expected);

    QObject *object = name == window->objectName() ? window : child(window, name);
    QVERIFY(object);
    const QVariant actual = object->property(property.constData());
    QString shown;
    // The temporary QDebug writes its text into the string by the time it is destroyed at the end
    // of this statement, so the failure message below can use it.
    QDebug(&shown) << actual;
    QVERIFY2(actual == expected, qPrintable(QString(property) + " is " + shown));
}

void FormTest::styleSheetRules()
{
    // Rule by rule, declarations in order; blanks do not count.
    auto rules = [](const QString &sheet) {
        QList<QPair<QString, QStringList>> found;
        // Cutting at each closing brace leaves pieces of the form "selector { declarations". What
        // follows the last brace has no opening brace, gives one part instead of two and is
        // skipped. This works for flat sheets without nested braces.
        for (const QString &chunk : sheet.split('}', Qt::SkipEmptyParts)) {
            const QStringList parts = chunk.split('{');
            if (parts.size() != 2)
                continue;
            QStringList declarations;
            for (const QString &declaration : parts[1].split(';', Qt::SkipEmptyParts)) {
                // simplified() turns line breaks and tabs into single spaces, which remove() then
                // drops. "border: 2px solid gray" becomes "border:2pxsolidgray", the form the
                // expected list below uses.
                QString compact = declaration.simplified();
                compact.remove(' ');
                if (!compact.isEmpty())
                    declarations << compact;
            }
            found.append({parts[0].simplified(), declarations});
        }
        return found;
    };
    // Rules and declarations are compared as lists, so their sequence counts too. It matters in a
    // style sheet: the later "border" replaces what "border-style" set before it.
    const QList<QPair<QString, QStringList>> expected = {
        {"QLineEdit", {"padding:1px", "border-style:solid", "border:2pxsolidgray", "border-radius:8px"}},
        {"QLineEdit:!enabled",
         {"padding:1px", "border-style:solid", "border:2pxsolidlightgray", "border-radius:8px",
          "background-color:rgb(240,240,240)"}},
        {"QGroupBox", {"border:2pxsolidgreen", "border-radius:9px", "margin-top:0.5em"}},
        {"QGroupBox:!enabled", {"border:2pxsolidlightgray", "border-radius:9px", "margin-top:0.5em"}},
        {"QGroupBox::title", {"subcontrol-origin:margin", "left:10px", "padding:03px03px", "font-weight:bold"}},
        {"QGroupBox::title:!enabled",
         {"subcontrol-origin:margin", "left:10px", "padding:03px03px", "color:gray", "font-weight:bold"}},
        {"QLabel:!enabled", {"opacity:0.5"}},
    };
    QCOMPARE(rules(window->styleSheet()), expected);
    // The status line's own sheet keeps a disabled status text black.
    QCOMPARE(rules(ui->lbl_status->styleSheet()),
             (QList<QPair<QString, QStringList>>{{"QLabel:disabled", {"color:black"}}}));
}

void FormTest::boxLayouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QStringList>("items");
    // The items are listed in layout order, first to last. In this right-to-left window the first
    // one, such as label_9, stands at the right.
    QTest::newRow("grdNews") << "grdNews" << QStringList{"label_9", "lbl_news"};
    QTest::newRow("horizontalLayout_4") << "horizontalLayout_4" << QStringList{"cmb_drv", "btn_refr_drvs"};
    QTest::newRow("horizontalLayout") << "horizontalLayout" << QStringList{"txt_installed_version"};
    QTest::newRow("topButtons") << "topButtons" << QStringList{"btn_backup", "btn_restor"};
    QTest::newRow("botButtons") << "botButtons" << QStringList{"btn_download_install"};
}

void FormTest::boxLayouts()
{
    QFETCH(QString, layout);
    QFETCH(QStringList, items);

    auto *box = window->findChild<QHBoxLayout *>(layout);
    QVERIFY(box);
    // An item that is not a widget, such as a spacer or a nested layout, is recorded as "?", so an
    // unexpected stretch makes the comparison fail.
    QStringList found;
    for (int i = 0; i < box->count(); ++i)
        found << (box->itemAt(i)->widget() ? box->itemAt(i)->widget()->objectName() : QString("?"));
    QCOMPARE(found, items);
}

void FormTest::creationOrder_data()
{
    // Widgets are made in the order of the form's members; a later sibling is
    // drawn over an earlier one, which puts the status text over the bar.
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QStringList>("widgets");
    // The order differs from the order on screen. What must hold for the display is that
    // statusProgressBar comes before lbl_status, since the two share one cell.
    QTest::newRow("centralWidget") << "centralWidget"
                                   << QStringList{"grdLatestVerStuff", "grpCurrentVer", "grdinstallStuff",
                                                  "chk_loadOnStartup", "label_4", "label_9", "lbl_news",
                                                  "lblBanner", "statusProgressBar", "lbl_status", "btn_Settings"};
    QTest::newRow("grpCurrentVer") << "grpCurrentVer"
                                   << QStringList{"txt_installed_version", "label_3", "lbl_drv", "cmb_drv",
                                                  "btn_refr_drvs", "btn_backup", "btn_restor"};
    QTest::newRow("grdLatestVerStuff") << "grdLatestVerStuff" << QStringList{"label_5", "txt_releaseDate"};
    QTest::newRow("grdinstallStuff") << "grdinstallStuff"
                                     << QStringList{"lblCarModel", "cmb_car_model", "txt_ize", "txt_car_company",
                                                    "lblCarBrand", "lblUpdateSize", "btn_download_install"};
}

void FormTest::creationOrder()
{
    QFETCH(QString, parent);
    QFETCH(QStringList, widgets);

    auto *holder = window->findChild<QWidget *>(parent);
    QVERIFY(holder);
    QStringList found;
    // children() lists direct children in the order they were added. It also contains layouts,
    // which the type check drops, and helper widgets that Qt creates under names starting with
    // "qt_", which the name check drops.
    for (QObject *object : holder->children())
        if (object->isWidgetType() && !object->objectName().startsWith("qt_"))
            found << object->objectName();
    QCOMPARE(found, widgets);
}

void FormTest::richTexts()
{
    // The help line: one right-aligned paragraph, the hint in dark green bold.
    QTextDocument help;
    // The markup is parsed into a document, so the checks concern paragraphs and formats rather
    // than the exact HTML source.
    help.setHtml(ui->label_4->text());
    QCOMPARE(help.blockCount(), 1);
    const QTextBlock line = help.begin();
    QVERIFY(line.blockFormat().alignment() & Qt::AlignRight);
    QCOMPARE(line.text(), QString("*را فشار دهید F1 لطفا برای مشاهده ی راهنما کلید*"));
    // A fragment is a run of text in one character format. The line must split into two: a plain
    // leading star and the bold green hint.
    QList<QTextFragment> fragments;
    for (auto it = line.begin(); !it.atEnd(); ++it)
        fragments << it.fragment();
    QCOMPARE(fragments.size(), 2);
    QCOMPARE(fragments[0].text(), QString("*"));
    QCOMPARE(fragments[1].text(), QString("را فشار دهید F1 لطفا برای مشاهده ی راهنما کلید*"));
    QVERIFY(fragments[1].charFormat().fontWeight() > QFont::Normal);
    QCOMPARE(fragments[1].charFormat().foreground().color(), QColor("#005500"));
    QVERIFY(fragments[0].charFormat().fontWeight() <= QFont::Normal);

    // The tray check box's tip: three centred paragraphs, text, picture, empty line.
    QTextDocument tip;
    tip.setHtml(ui->chk_loadOnStartup->toolTip());
    QCOMPARE(tip.blockCount(), 3);
    QStringList texts;
    // The loop ends at the invalid block that follows the last one. It checks the alignment of
    // each paragraph and keeps its text for the comparisons below.
    for (QTextBlock block = tip.begin(); block.isValid(); block = block.next()) {
        QVERIFY(block.blockFormat().alignment() & Qt::AlignHCenter);
        texts << block.text();
    }
    QCOMPARE(texts[0], QString("در صورتی که اپدیت جدیدی برای doded ولمور منتشر شد از طریق همین برنامه به شما "
                               "اطلاع داده میشود و شما میتوانید آپدیت جدید را دریافت و نصب کنید. "));
    // Second paragraph, first fragment. An image is stored in the document as a single character
    // whose format carries the file name.
    const QTextFragment picture = tip.begin().next().begin().fragment();
    QVERIFY(picture.charFormat().isImageFormat());
    QCOMPARE(picture.charFormat().toImageFormat().name(), QString(":/new/Resources/taskbar.jpg"));
    // A line break inside a paragraph is kept as the Unicode line separator, so the empty third
    // paragraph may still contain one. It is removed before the comparison.
    QCOMPARE(texts[2].remove(QChar::LineSeparator), QString());
}

void FormTest::retranslateRestoresTexts()
{
    // A language change sets the form's texts again, the window title included.
    window->setWindowTitle("changed");
    // The form gives this button an empty text, so "R" must be gone after the call. The news label
    // is the opposite case: its text comes from the program at run time and has to stay.
    ui->btn_refr_drvs->setText("R");
    ui->lbl_news->setText("news");
    ui->retranslateUi(window);
    QCOMPARE(window->windowTitle(), QString("نرم افزار بروز رسان vadore شرکت دوروال"));
    QCOMPARE(ui->btn_refr_drvs->text(), QString());
    // Texts the form leaves alone stay as the window set them.
    QCOMPARE(ui->lbl_news->text(), QString("news"));
    // A QLabel shows either text or a picture, and setting a real text would drop the picture. The
    // banner must still have its own after the texts are set again.
    QVERIFY(!ui->lblBanner->pixmap(Qt::ReturnByValue).isNull());
}

void FormTest::spacers()
{
    QList<int> rows;
    for (int i = 0; i < ui->nested2->count(); ++i) {
        // Null for items that hold a widget or a layout; those are skipped.
        QSpacerItem *spacer = ui->nested2->itemAt(i)->spacerItem();
        if (!spacer)
            continue;
        // Without a height of their own and with an expanding vertical policy, the spacers take up
        // spare height between the groups and can shrink to nothing.
        QCOMPARE(spacer->sizeHint(), QSize(20, 0));
        QCOMPARE(spacer->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(spacer->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        int r, c, rs, cs;
        ui->nested2->getItemPosition(i, &r, &c, &rs, &cs);
        rows << r;
    }
    // The grid returns its items in the order they were added, not by row, so the rows are sorted
    // before the comparison.
    std::sort(rows.begin(), rows.end());
    QCOMPARE(rows, (QList<int>{1, 3, 5, 12, 14, 16}));
}

void FormTest::pictures()
{
    for (const char *name : {"banner.jpg", "refresh.png", "gears.png", "taskbar.jpg"}) {
        const QString path = QString(":/new/Resources/") + name;
        // The image is null if the resource is not built into the program or its format cannot be
        // read, so this covers both the path and the decoding.
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    // retranslateUi gives the banner an empty text; the picture must survive.
    const QPixmap banner = ui->lblBanner->pixmap(Qt::ReturnByValue);
    QVERIFY(!banner.isNull());
    // Equal sizes show that the banner is held at its original size, not as a scaled copy.
    QCOMPARE(banner.size(), QImage(":/new/Resources/banner.jpg").size());
    QVERIFY(!ui->btn_refr_drvs->icon().isNull());
    QVERIFY(!ui->btn_Settings->icon().isNull());
}

void FormTest::checkedBeforeSlotsConnected()
{
    // The box starts checked, yet the slot has not been called. If setupUi() connected the slots
    // first, checking the box would already have counted as 1.
    QVERIFY(ui->chk_loadOnStartup->isChecked());
    QCOMPARE(window->startupToggles, 0);
    // The slot is connected by name all the same.
    ui->chk_loadOnStartup->setChecked(false);
    // Only a real change of state emits the signal, so one switch from checked to unchecked gives
    // exactly 1.
    QCOMPARE(window->startupToggles, 1);
}

void FormTest::rightToLeftPlacement()
{
    window->show();
    // Positions are final only once the window is on screen and laid out, so the checks below have
    // to wait for this.
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // Both helpers work in window coordinates, so widgets with different parents can be compared.
    // right() is the first x beyond the widget: one that starts at 10 and is 400 wide gives 410,
    // and a neighbour starting at 410 still passes.
    auto right = [](QWidget *w) { return w->mapTo(w->window(), QPoint(w->width(), 0)).x(); };
    auto left = [](QWidget *w) { return w->mapTo(w->window(), QPoint(0, 0)).x(); };

    // The settings button stands right of the status bar; labels right of fields.
    QVERIFY(left(ui->btn_Settings) >= right(ui->statusProgressBar));
    // The labels are in column 0 and the fields in column 1; a right-to-left window puts column 0
    // at the right.
    QVERIFY(left(ui->lbl_drv) >= right(ui->cmb_drv));
    QVERIFY(left(ui->label_5) >= right(ui->txt_releaseDate));
    QVERIFY(left(ui->lblUpdateSize) >= right(ui->txt_ize));
    // The status text is drawn over the bar, in the same place.
    QCOMPARE(ui->lbl_status->geometry(), ui->statusProgressBar->geometry());
    // childAt() returns the topmost visible child at a point, so getting the label proves the
    // stacking order. The point may be passed as it is, because geometry() is relative to the same
    // central widget.
    QCOMPARE(ui->centralWidget->childAt(ui->statusProgressBar->geometry().center()), ui->lbl_status);
}

// The moc output included below serves both FormHost and FormTest. Without it neither the slots
// found by name nor the test slots would exist for Qt.
QTEST_MAIN(FormTest)
#include "tst_form.moc"
