#include "ui/interfacelanguage.h"

#include "core/utility.h"

#include <QApplication>
#include <QDebug>
#include <QLibraryInfo>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QTranslator>

namespace {
// The translation of Qt's base module: its dialogs, standard buttons and menus.
const char toolkitCatalogue[] = "qtbase_fa";

// The program's texts of buttons, check boxes, titles and lists were written
// on a left-to-right base, which decides where their Latin words, brackets
// and marks stand ("(Backup) تهیه نسخه ی پشتیبان "): the style draws them on
// it still. A painter takes the application's direction, so without this
// they would change their order once the application is right to left.
class LeftToRightTextStyle : public QProxyStyle
{
public:
    explicit LeftToRightTextStyle(const QString &key)
        : QProxyStyle(key)
    {
        // Known by the name of the style it draws with.
        setObjectName(baseStyle()->objectName());
    }

    void drawItemText(QPainter *painter, const QRect &rect, int flags, const QPalette &palette, bool enabled,
                      const QString &text, QPalette::ColorRole textRole) const override
    {
        const Qt::LayoutDirection direction = painter->layoutDirection();
        painter->setLayoutDirection(Qt::LeftToRight);
        QProxyStyle::drawItemText(painter, rect, flags, palette, enabled, text, textRole);
        painter->setLayoutDirection(direction);
    }
};

QPointer<QTranslator> &installed()
{
    static QPointer<QTranslator> translator;
    return translator;
}
} // namespace

namespace interfacelanguage {

void apply()
{
    QPointer<QTranslator> &translator = installed();
    if (Utility::IsOlderThanVista()) {
        if (translator) {
            QCoreApplication::removeTranslator(translator);
            delete translator;
        }
        QApplication::setLayoutDirection(Qt::LeftToRight);
        return;
    }
    if (!translator) {
        auto *loaded = new QTranslator(qApp);
        const QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
        if (loaded->load(QLatin1String(toolkitCatalogue), folder)) {
            QCoreApplication::installTranslator(loaded);
            translator = loaded;
        } else {
            // The toolkit's texts stay English; the program's own are Persian anyway.
            qWarning().noquote() << QStringLiteral("no %1 in %2").arg(QLatin1String(toolkitCatalogue), folder);
            delete loaded;
        }
    }
    if (!dynamic_cast<LeftToRightTextStyle *>(QApplication::style()))
        QApplication::setStyle(new LeftToRightTextStyle(QApplication::style()->objectName()));
    // Set, not left to the translation's own direction: without the
    // translation the interface is right to left all the same.
    QApplication::setLayoutDirection(Qt::RightToLeft);
}

} // namespace interfacelanguage
