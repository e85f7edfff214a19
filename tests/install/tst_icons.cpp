// The icon files in app/resources: the XPM the window builds its icon from, and the ICO,
// PNG and SVG files the installers ship, which must all show the same 16-colour drawing.
#include "app/resources/quorvane.xpm"
#include "TestMain.h"
#include "TestPaths.h"

#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>
#include <QtTest>

#include <array>
#include <cstdint>

namespace {

// Set before main runs. The ICO, PNG and SVG files are opened under this folder, while the XPM is
// compiled in through its include.
const QString ResourcesDir = quorvane::test::GivenPath("QUORVANE_RESOURCES");

// The standard 16-colour Windows palette, in index order.
constexpr std::array<QRgb, 16> Palette = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255),
};

// ARGB32 keeps colours unmultiplied by alpha, and qRgb sets alpha to 255, so an opaque pixel can
// be compared directly with a Palette entry.
QImage XpmImage() {
    return QImage(quorvane_xpm).convertToFormat(QImage::Format_ARGB32);
}

QByteArray ReadFile(const QString& Name) {
    QFile File(ResourcesDir + '/' + Name);
    if (!File.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(File.fileName()));
    }
    return File.readAll();
}

// Reads at any alignment, which the ICO needs because its image data starts at byte 22. There is
// no bounds check, so the caller must have checked the size first.
std::uint32_t Le32(const QByteArray& Data, qsizetype At) {
    return qFromLittleEndian<std::uint32_t>(Data.constData() + At);
}
std::uint16_t Le16(const QByteArray& Data, qsizetype At) {
    return qFromLittleEndian<std::uint16_t>(Data.constData() + At);
}

} // namespace

class TIconsTest : public QObject {
    Q_OBJECT

private slots:
    void xpm_isAnOpaque32x32DrawingInThePalette();
    void renderings_showTheXpmDrawing_data();
    void renderings_showTheXpmDrawing();
    void ico_holdsOne16ColourImageAndAnOpaqueMask();
};

void TIconsTest::xpm_isAnOpaque32x32DrawingInThePalette() {
    const QImage Image = XpmImage();
    QCOMPARE(Image.size(), QSize(32, 32));
    for (int Y = 0; Y < Image.height(); ++Y) {
        for (int X = 0; X < Image.width(); ++X) {
            const QRgb Pixel = Image.pixel(X, Y);
            // A pixel that is not opaque would fail the palette check as well; testing alpha first
            // gives the clearer message.
            QVERIFY2(qAlpha(Pixel) == 255,
                     qPrintable(QString("(%1, %2) is not opaque").arg(X).arg(Y)));
            QVERIFY2(std::ranges::find(Palette, Pixel) != Palette.end(),
                     qPrintable(QString("(%1, %2) is %3, not a palette colour")
                                    .arg(X)
                                    .arg(Y)
                                    .arg(QColor(Pixel).name())));
        }
    }
    // The window's colours: a purple field, the hexagram's yellow in its middle column.
    QCOMPARE(QColor(Image.pixel(0, 0)), QColor(128, 0, 128));
    QCOMPARE(QColor(Image.pixel(31, 31)), QColor(128, 0, 128));
    // Counts the yellow pixels down column 8. Their number is checked, not where they lie.
    int YellowRows = 0;
    for (int Y = 0; Y < 32; ++Y) {
        YellowRows += Image.pixel(8, Y) == qRgb(255, 255, 0) ? 1 : 0;
    }
    QCOMPARE(YellowRows, 6 * 3);
}

void TIconsTest::renderings_showTheXpmDrawing_data() {
    QTest::addColumn<QString>("File");
    QTest::addColumn<int>("Size"); // 0: the SVG, rendered at RenderSize
    QTest::addColumn<int>("RenderSize");

    QTest::newRow("ico") << "quorvane.ico" << 32 << 32;
    for (const int Size : {32, 48, 64, 128, 256}) {
        const QString Name = QString("quorvane-%1.png").arg(Size);
        QTest::newRow(qPrintable(Name)) << Name << Size << Size;
    }
    // At both sizes a view box unit covers a whole number of pixels, 1 or 8, so shapes with edges
    // on unit borders leave no blended pixels to upset the exact comparison.
    QTest::newRow("svg at 32") << "quorvane.svg" << 0 << 32;
    QTest::newRow("svg at 256") << "quorvane.svg" << 0 << 256;
}

void TIconsTest::renderings_showTheXpmDrawing() {
    QFETCH(QString, File);
    QFETCH(int, Size);
    QFETCH(int, RenderSize);

    QImage Image;
    if (Size == 0) {
        QSvgRenderer Renderer(ResourcesDir + '/' + File);
        QVERIFY(Renderer.isValid());
        // One unit of the view box must stand for one XPM pixel, or the mapping below would
        // compare the wrong places.
        QCOMPARE(Renderer.viewBox(), QRect(0, 0, 32, 32));
        Image = QImage(RenderSize, RenderSize, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels. Clearing it makes any spot the SVG leaves unpainted
        // show as alpha 0, which differs from the opaque drawing.
        Image.fill(Qt::transparent);
        // The painter is destroyed at the end of this block, so painting is finished before the
        // pixels are read.
        QPainter Painter(&Image);
        Renderer.render(&Painter);
    } else {
        QVERIFY(Image.load(ResourcesDir + '/' + File));
        Image = Image.convertToFormat(QImage::Format_ARGB32);
    }
    // Checked before the loops, since they read RenderSize pixels each way whatever the image's
    // real size.
    QCOMPARE(Image.size(), QSize(RenderSize, RenderSize));

    const QImage Drawing = XpmImage();
    int Differences = 0;
    QString First;
    for (int Y = 0; Y < RenderSize; ++Y) {
        for (int X = 0; X < RenderSize; ++X) {
            // Nearest-pixel scaling in whole numbers; multiplying first keeps the division from
            // giving 0. At 48, X of 0 to 5 reads columns 0, 0, 1, 2, 2, 3, so drawing columns are
            // two and one pixels wide in turn. At 256 each is eight wide.
            const QRgb Want = Drawing.pixel(X * 32 / RenderSize, Y * 32 / RenderSize);
            const QRgb Got = Image.pixel(X, Y);
            if (Got != Want) {
                // Differences are counted and the first is kept, so one failure reports both the
                // extent and a place to look.
                if (Differences++ == 0) {
                    First = QString("(%1, %2) is %3 with alpha %4, the drawing has %5")
                                .arg(X)
                                .arg(Y)
                                .arg(QColor(Got).name())
                                .arg(qAlpha(Got))
                                .arg(QColor(Want).name());
                }
            }
        }
    }
    QVERIFY2(Differences == 0,
             qPrintable(QString("%1 pixels differ; %2").arg(Differences).arg(First)));
}

// Checks the raw bytes, which a decoded image would not reveal. The colour bits are not examined
// here; the rendering test compares them through Qt's loader.
void TIconsTest::ico_holdsOne16ColourImageAndAnOpaqueMask() {
    const QByteArray Ico = ReadFile("quorvane.ico");
    constexpr qsizetype Image = 6 + 16; // after ICONDIR and its one ICONDIRENTRY
    // Colours take 4 bits a pixel, so 512 bytes. The mask takes 1 bit a pixel, and its rows of 32
    // bits fill 4 bytes without padding, so 128 bytes.
    constexpr qsizetype ColourBits = 32 * 32 / 2, MaskBits = 32 * 4;
    // 22 + 40 + 64 + 512 + 128 makes 766 bytes. A failed QCOMPARE leaves the test, so the fixed
    // offsets below are read only from a file of this size.
    QCOMPARE(Ico.size(), Image + 40 + 16 * 4 + ColourBits + MaskBits);

    QCOMPARE(Le16(Ico, 0), 0); // reserved
    QCOMPARE(Le16(Ico, 2), 1); // an icon, not a cursor
    QCOMPARE(Le16(Ico, 4), 1); // one image
    QCOMPARE(std::uint8_t(Ico[6]), 32);
    QCOMPARE(std::uint8_t(Ico[7]), 32);
    QCOMPARE(std::uint8_t(Ico[8]), 16); // colours
    QCOMPARE(Le16(Ico, 10), 1);         // planes
    QCOMPARE(Le16(Ico, 12), 4);         // bits per pixel
    // The entry gives the length of what follows the 22 directory bytes, 744, and then the offset
    // where it starts.
    QCOMPARE(Le32(Ico, 14), std::uint32_t(Ico.size() - Image));
    QCOMPARE(Le32(Ico, 18), std::uint32_t(Image));

    QCOMPARE(Le32(Ico, Image), 40u);      // BITMAPINFOHEADER
    QCOMPARE(Le32(Ico, Image + 4), 32u);  // width
    QCOMPARE(Le32(Ico, Image + 8), 64u);  // height of the colours and the mask together
    QCOMPARE(Le16(Ico, Image + 12), 1);   // planes
    QCOMPARE(Le16(Ico, Image + 14), 4);   // bits per pixel
    QCOMPARE(Le32(Ico, Image + 16), 0u);  // not compressed
    QCOMPARE(Le32(Ico, Image + 32), 16u); // palette entries
    for (int I = 0; I < 16; ++I) {
        const qsizetype At = Image + 40 + 4 * I; // blue, green, red, zero
        // The casts matter where char is signed, as 192 or 255 would otherwise turn negative. For
        // entry 1, At is 66 and the bytes 0, 0, 128, 0 give qRgb(128, 0, 0).
        QCOMPARE(qRgb(std::uint8_t(Ico[At + 2]), std::uint8_t(Ico[At + 1]), std::uint8_t(Ico[At])),
                 Palette[I]);
        QCOMPARE(std::uint8_t(Ico[At + 3]), 0);
    }
    // The mask ends the file. A zero bit lets the colour pixel show, so all zeros make the icon
    // opaque.
    const QByteArray Mask = Ico.right(MaskBits);
    QCOMPARE(Mask, QByteArray(MaskBits, '\0'));
}

QUORVANE_TEST_MAIN(TIconsTest)
#include "tst_icons.moc"
