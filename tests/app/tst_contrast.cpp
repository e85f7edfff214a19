// What the system draws on the window's purple must stay legible: the menu bar's text and the
// memo's scroll bar, measured from the pixels of the real window rendered offscreen, so that
// the test sees what a person sees rather than what the palette says.
#include "WindowRig.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

using namespace quorvane;
using namespace quorvane::test;

namespace {

// WCAG 2.1's relative luminance of an sRGB colour.
double Luminance(QRgb Colour) {
    const auto Linear = [](int Channel) {
        const double Value = Channel / 255.0;
        return Value <= 0.03928 ? Value / 12.92 : std::pow((Value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * Linear(qRed(Colour)) + 0.7152 * Linear(qGreen(Colour)) +
           0.0722 * Linear(qBlue(Colour));
}

// WCAG 2.1's contrast ratio of two colours, from 1 to 21.
double Contrast(QRgb First, QRgb Second) {
    const double Lighter = std::max(Luminance(First), Luminance(Second));
    const double Darker = std::min(Luminance(First), Luminance(Second));
    return (Lighter + 0.05) / (Darker + 0.05);
}

// The pixels of Area in Image, row by row.
std::vector<QRgb> Pixels(const QImage& Image, const QRect& Area) {
    std::vector<QRgb> Found;
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
        for (int X = Area.left(); X <= Area.right(); ++X) {
            Found.push_back(Image.pixel(X, Y) | 0xFF000000U);
        }
    }
    return Found;
}

// The pixels of Area's one-pixel edge in Image.
std::vector<QRgb> EdgePixels(const QImage& Image, const QRect& Area) {
    std::vector<QRgb> Found;
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
        for (int X = Area.left(); X <= Area.right(); ++X) {
            if (Y == Area.top() || Y == Area.bottom() || X == Area.left() || X == Area.right()) {
                Found.push_back(Image.pixel(X, Y) | 0xFF000000U);
            }
        }
    }
    return Found;
}

// The colour of most of the pixels.
QRgb Dominant(const std::vector<QRgb>& Colours) {
    std::map<QRgb, int> Counts;
    for (const QRgb Colour : Colours) {
        ++Counts[Colour];
    }
    return std::max_element(Counts.begin(), Counts.end(),
                            [](const auto& A, const auto& B) { return A.second < B.second; })
        ->first;
}

// The colour that stands out most from Background: the core of a glyph or a mark, where
// anti-aliasing leaves it its full colour.
QRgb MostDistinct(const std::vector<QRgb>& Colours, QRgb Background) {
    QRgb Best = Background;
    for (const QRgb Colour : Colours) {
        if (Contrast(Colour, Background) > Contrast(Best, Background)) {
            Best = Colour;
        }
    }
    return Best;
}

QString Describe(QRgb Mark, QRgb Background) {
    return QStringLiteral("%1 on %2: %3:1")
        .arg(QColor(Mark).name(), QColor(Background).name())
        .arg(Contrast(Mark, Background), 0, 'f', 2);
}

// The real window, working in a temporary directory, and its picture as the screen shows it.
struct TRendered : TLogDirectory, TWindowRig {
    QImage Shot;

    TRendered() : TWindowRig(Directory.path()) {}
    void Render() { Shot = Window->grab().toImage().convertToFormat(QImage::Format_RGB32); }
    // Where a part of a control lies in the rendered window.
    QRect InWindow(const QWidget& Control, const QRect& Part) const {
        return Part.translated(Control.mapTo(Window.get(), QPoint(0, 0)));
    }
};

// The parts of the memo's vertical scroll bar as its style lays them out, in the window.
QRect ScrollBarPart(const TRendered& Rendered, QStyle::SubControl Part) {
    const QScrollBar& Bar = *Rendered.Window->ResultsMemo->verticalScrollBar();
    QStyleOptionSlider Option;
    Option.initFrom(&Bar);
    Option.subControls = QStyle::SC_All;
    Option.orientation = Bar.orientation();
    Option.minimum = Bar.minimum();
    Option.maximum = Bar.maximum();
    Option.sliderPosition = Bar.sliderPosition();
    Option.sliderValue = Bar.value();
    Option.singleStep = Bar.singleStep();
    Option.pageStep = Bar.pageStep();
    Option.upsideDown = Bar.invertedAppearance();
    return Rendered.InWindow(
        Bar, Bar.style()->subControlRect(QStyle::CC_ScrollBar, &Option, Part, &Bar));
}

const QRgb Purple = qRgb(128, 0, 128);
const QRgb Yellow = qRgb(255, 255, 0);

} // namespace

class TContrastTest : public QObject {
    Q_OBJECT

private slots:
    void contrast_followsWcag_data();
    void contrast_followsWcag();
    void menuBar_isOpaque_withLegibleText();
    void scrollBar_marksStandOutFromTheirTrack_data();
    void scrollBar_marksStandOutFromTheirTrack();
    void memoAndLabels_stayYellowOnPurple();
};

void TContrastTest::contrast_followsWcag_data() {
    QTest::addColumn<QRgb>("First");
    QTest::addColumn<QRgb>("Second");
    QTest::addColumn<double>("Ratio");
    // Ratios as WCAG 2.1 defines them and its own examples and common checkers give them.
    QTest::newRow("black on white") << qRgb(0, 0, 0) << qRgb(255, 255, 255) << 21.0;
    QTest::newRow("same colour") << qRgb(128, 0, 128) << qRgb(128, 0, 128) << 1.0;
    QTest::newRow("#767676 on white, the lightest AA grey")
        << qRgb(118, 118, 118) << qRgb(255, 255, 255) << 4.54;
    QTest::newRow("#777777 on white, just short of AA")
        << qRgb(119, 119, 119) << qRgb(255, 255, 255) << 4.48;
    QTest::newRow("red on white") << qRgb(255, 0, 0) << qRgb(255, 255, 255) << 4.0;
    QTest::newRow("blue on black, order not counting") << qRgb(0, 0, 0) << qRgb(0, 0, 255) << 2.44;
}

void TContrastTest::contrast_followsWcag() {
    QFETCH(QRgb, First);
    QFETCH(QRgb, Second);
    QFETCH(double, Ratio);
    QCOMPARE(std::round(Contrast(First, Second) * 100) / 100, Ratio);
}

void TContrastTest::menuBar_isOpaque_withLegibleText() {
    TRendered Rendered;
    Rendered.Render();
    const QMenuBar& Bar = *Rendered.Window->QuorvaneMenu;
    const QRect Area = Rendered.InWindow(Bar, Bar.rect());
    for (int Y = Area.top(); Y <= Area.bottom(); ++Y) {
        for (int X = Area.left(); X <= Area.right(); ++X) {
            QVERIFY2(
                Rendered.Shot.pixel(X, Y) != Purple,
                qPrintable(QStringLiteral("the window's purple shows at %1, %2").arg(X).arg(Y)));
        }
    }
    // In the system's own colours: those of a window that sets none.
    const QRect Item =
        Rendered.InWindow(Bar, Bar.actionGeometry(Rendered.Window->File1->menuAction()));
    const std::vector<QRgb> Caption = Pixels(Rendered.Shot, Item);
    const QRgb Background = Dominant(Caption);
    QCOMPARE(QColor(Background), QApplication::palette().color(QPalette::Window));
    const QRgb Text = MostDistinct(Caption, Background);
    qInfo("menu bar, \"File\": %s", qPrintable(Describe(Text, Background)));
    QVERIFY2(Contrast(Text, Background) >= 4.5, qPrintable(Describe(Text, Background)));
}

void TContrastTest::scrollBar_marksStandOutFromTheirTrack_data() {
    QTest::addColumn<QStyle::SubControl>("Part");
    QTest::newRow("up arrow") << QStyle::SC_ScrollBarSubLine;
    QTest::newRow("down arrow") << QStyle::SC_ScrollBarAddLine;
    QTest::newRow("handle") << QStyle::SC_ScrollBarSlider;
}

void TContrastTest::scrollBar_marksStandOutFromTheirTrack() {
    QFETCH(QStyle::SubControl, Part);
    TRendered Rendered;
    // Two consultations overflow the memo; the handle then sits at the end of its track.
    Rendered.Consult(ExampleSums);
    Rendered.Reset();
    Rendered.Consult(ExampleSums);
    Rendered.Render();
    const QScrollBar& Bar = *Rendered.Window->ResultsMemo->verticalScrollBar();
    QVERIFY(Bar.isEnabled());
    QVERIFY(Bar.maximum() > 0);

    // The track away from its edges, where the style may draw lines of its own.
    const QRect Track = ScrollBarPart(Rendered, QStyle::SC_ScrollBarSubPage).adjusted(2, 2, -2, -2);
    QVERIFY(Track.height() > 10);
    const QRgb TrackColour = Dominant(Pixels(Rendered.Shot, Track));
    const QRect Area = ScrollBarPart(Rendered, Part);
    if (Part == QStyle::SC_ScrollBarSlider) {
        // The handle is told from its track by its edge, or by its fill where it has no edge.
        const QRgb Edge = Dominant(EdgePixels(Rendered.Shot, Area));
        qInfo("handle: %s", qPrintable(Describe(Edge, TrackColour)));
        QVERIFY2(Contrast(Edge, TrackColour) >= 3.0, qPrintable(Describe(Edge, TrackColour)));
        return;
    }
    // An arrow on its button: against the button's face around it, and against the track.
    const QRect Inside = Area.adjusted(2, 2, -2, -2);
    const std::vector<QRgb> Button = Pixels(Rendered.Shot, Inside);
    const QRgb Face = Dominant(Button);
    const QRgb Arrow = MostDistinct(Button, Face);
    qInfo("%s: %s; against the track %s", QTest::currentDataTag(),
          qPrintable(Describe(Arrow, Face)), qPrintable(Describe(Arrow, TrackColour)));
    QVERIFY2(Contrast(Arrow, Face) >= 3.0, qPrintable(Describe(Arrow, Face)));
    QVERIFY2(Contrast(Arrow, TrackColour) >= 3.0, qPrintable(Describe(Arrow, TrackColour)));
}

void TContrastTest::memoAndLabels_stayYellowOnPurple() {
    TRendered Rendered;
    Rendered.Consult(ExampleSums);
    Rendered.Render();
    const auto& Window = *Rendered.Window;
    const QWidget& Memo = *Window.ResultsMemo->viewport();
    for (const QWidget* Part : {&Memo, static_cast<const QWidget*>(Window.InstructionsLabel0),
                                static_cast<const QWidget*>(Window.TitleLabel)}) {
        const std::vector<QRgb> Shown =
            Pixels(Rendered.Shot, Rendered.InWindow(*Part, Part->rect()));
        const QRgb Background = Dominant(Shown);
        QCOMPARE(QColor(Background), QColor(Purple));
        QCOMPARE(QColor(MostDistinct(Shown, Background)), QColor(Yellow));
    }
}

QUORVANE_TEST_MAIN(TContrastTest)
#include "tst_contrast.moc"
