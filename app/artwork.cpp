// velmor-artwork FOLDER [ICONS NAME SIZE...]: draws the pictures that stand
// beside the program, the window and tray icon "velmor.ico" and the help
// picture "help.jpg", and the icon for the desktop's icon theme, drawn at each
// size as ICONS/hicolor/SIZExSIZE/apps/NAME.png. Run by the build, so the
// pictures are our own drawing, made anew.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextOption>

#include <cstdio>

namespace {

const QColor deepGreen(0x00, 0x55, 0x00);
const QColor lightGreen(0x8f, 0xd1, 0x7f);

// A rounded green card with a road that bends towards a location pin.
QImage drawIcon(int size)
{
    // A new QImage holds undefined pixels, so the fill must come before any painting. The alpha
    // channel keeps the corners outside the rounded card see-through.
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Every coordinate and pen width below is a fraction of s, so one drawing serves all sizes. At
    // 128 the card starts 5.12 pixels in and is 117.76 wide.
    const qreal s = size;

    QLinearGradient background(0, 0, 0, s);
    background.setColorAt(0, lightGreen);
    background.setColorAt(1, deepGreen);
    p.setPen(Qt::NoPen);
    p.setBrush(background);
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.04, s * 0.92, s * 0.92), s * 0.18, s * 0.18);

    QPainterPath road;
    road.moveTo(s * 0.18, s * 0.90);
    road.cubicTo(s * 0.30, s * 0.60, s * 0.70, s * 0.75, s * 0.60, s * 0.45);
    // drawPath also fills an open path with the current brush, so the card's gradient has to be
    // switched off before the road is stroked.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), s * 0.12, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(road);
    // The same curve again, a sixth as wide, as the lane marking; it has to follow the dark stroke
    // or it would be covered.
    p.setPen(QPen(Qt::white, s * 0.02, Qt::DashLine, Qt::RoundCap));
    p.drawPath(road);

    QPainterPath pin;
    // The tip lies just below the road's end at 0.45, and the pin is painted later, so it covers
    // that end.
    const QPointF tip(s * 0.60, s * 0.50);
    pin.moveTo(tip);
    pin.cubicTo(s * 0.42, s * 0.32, s * 0.44, s * 0.10, s * 0.60, s * 0.10);
    // Ends at the tip where the first curve began, which closes the outline without a straight
    // edge.
    pin.cubicTo(s * 0.76, s * 0.10, s * 0.78, s * 0.32, tip.x(), tip.y());
    p.setPen(QPen(Qt::white, s * 0.02));
    p.setBrush(QColor(0xd9, 0x30, 0x25));
    p.drawPath(pin);
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(s * 0.60, s * 0.23), s * 0.06, s * 0.06);
    return image;
}

// The three steps of the window, right to left, each in a numbered box.
QImage drawHelp()
{
    const int width = 900;
    const int height = 620;
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);

    p.fillRect(QRect(0, 0, width, 90), deepGreen);
    // The icon takes y 13 to 77 of the 90 pixel band, centred, and x 820 to 884.
    p.drawImage(QRect(width - 80, 13, 64, 64), drawIcon(64));
    QFont titleFont(QStringLiteral("Noto Sans Arabic UI"));
    titleFont.setPixelSize(34);
    titleFont.setBold(true);
    p.setFont(titleFont);
    p.setPen(Qt::white);
    // Without AlignAbsolute Qt mirrors AlignRight in right-to-left text, and the lines would sit
    // at the left edge.
    QTextOption rightToLeft(Qt::AlignRight | Qt::AlignAbsolute | Qt::AlignVCenter);
    rightToLeft.setTextDirection(Qt::RightToLeft);
    rightToLeft.setWrapMode(QTextOption::WordWrap);
    // The title's area ends at x 800, 20 pixels short of the icon.
    p.drawText(QRectF(20, 0, width - 120, 90), QStringLiteral("راهنمای بروز رسان ولمور"), rightToLeft);

    const QStringList steps = {
        QStringLiteral("مموری کارت را به رایانه وصل کنید و درایو آن را از فهرست انتخاب کنید."),
        QStringLiteral("مدل خودرو یا دستگاه خود را از فهرست مدل ها انتخاب کنید."),
        QStringLiteral("دکمه ی دانلود و به روز رسانی را بزنید و تا پایان کار صبر کنید."),
        QStringLiteral("پیش از به روز رسانی می توانید از مموری کارت نسخه ی پشتیبان بگیرید."),
    };
    QFont stepFont(QStringLiteral("Noto Sans Arabic UI"));
    stepFont.setPixelSize(24);
    const QFont numberFont(QStringLiteral("DejaVu Sans"), 22, QFont::Bold);
    // Boxes 100 high at steps of 120 give tops of 120, 240, 360 and 480. The last ends at 580 of
    // 620, so a fifth step needs a taller picture.
    int top = 120;
    for (int i = 0; i < steps.size(); ++i) {
        const QRectF box(30, top, width - 60, 100);
        p.setPen(QPen(deepGreen, 2));
        p.setBrush(QColor(0xf2, 0xfa, 0xf0));
        p.drawRoundedRect(box, 12, 12);
        // The box's right edge is 870, so the badge spans 790 to 850, with 20 pixels above and
        // below it.
        const QRectF badge(box.right() - 80, box.top() + 20, 60, 60);
        p.setBrush(deepGreen);
        p.setPen(Qt::NoPen);
        p.drawEllipse(badge);
        p.setPen(Qt::white);
        p.setFont(numberFont);
        p.drawText(badge, Qt::AlignCenter, QString::number(i + 1));
        p.setPen(Qt::black);
        p.setFont(stepFont);
        // The text runs from 50 to 770 and so stays clear of the badge.
        p.drawText(QRectF(box.left() + 20, box.top(), box.width() - 120, box.height()), steps.at(i), rightToLeft);
        top += 120;
    }
    return image;
}

bool save(const QImage &image, const QString &path, const char *format)
{
    // The format is named by the caller and not taken from the path's suffix.
    QImageWriter writer(path, format);
    if (writer.write(image))
        return true;
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(path), qPrintable(writer.errorString()));
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    // Fonts and text painting need a QGuiApplication, even when the target is only an image.
    QGuiApplication app(argc, argv);
    // Either the folder alone, or the folder, ICONS, NAME and at least one size; two or three
    // arguments are an incomplete icon request.
    if (argc != 2 && argc < 5) {
        std::fprintf(stderr, "usage: velmor-artwork FOLDER [ICONS NAME SIZE...]\n");
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    bool ok = save(drawIcon(128), folder.filePath(QStringLiteral("velmor.ico")), "ico")
              && save(drawHelp(), folder.filePath(QStringLiteral("help.jpg")), "jpg");
    // Each size drawn anew rather than scaled down, so that small icons stay
    // sharp.
    for (int i = 4; ok && i < argc; ++i) {
        // toInt gives 0 for text that is no number, so "abc", "0" and "-5" are all refused here.
        // Icons of earlier sizes are already written by then.
        const int size = QString::fromLocal8Bit(argv[i]).toInt();
        if (size <= 0) {
            std::fprintf(stderr, "not an icon size: %s\n", argv[i]);
            return 2;
        }
        const QString apps = QStringLiteral("%1/hicolor/%2x%2/apps").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        // QImageWriter makes no folders itself. mkpath also succeeds when the folder exists, so
        // the build can run this again.
        if (!QDir().mkpath(apps)) {
            std::fprintf(stderr, "cannot make %s\n", qPrintable(apps));
            return 1;
        }
        ok = save(drawIcon(size), QStringLiteral("%1/%2.png").arg(apps, QString::fromLocal8Bit(argv[3])), "png");
    }
    return ok ? 0 : 1;
}
