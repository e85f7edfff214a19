// The floor for the program's start-up: a main window of the same shape as Quorvane's (its
// caption, colours, labels and fonts, two buttons, the text box and the File menu) with none
// of the program's logic, no state, no services, no icon and no handlers.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {

QFont PixelFont(const char* Family, QFont::StyleHint Hint, int PixelSize, bool Bold = false) {
    QFont Font(QString::fromLatin1(Family));
    Font.setStyleHint(Hint);
    Font.setPixelSize(PixelSize);
    Font.setBold(Bold);
    return Font;
}

struct TLabel {
    const char* Text;
    int Left;
    int Top;
    const QFont* Font;
};

} // namespace

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    QMainWindow Window;
    Window.setWindowTitle(
        QStringLiteral("Consult the I Ching, the Ancient Chinese Oracle of Changes"));
    QPalette Colours = Window.palette();
    Colours.setColor(QPalette::Window, QColor(128, 0, 128));
    Colours.setColor(QPalette::WindowText, QColor(255, 255, 0));
    Window.setPalette(Colours);
    const QFont Small = PixelFont("MS Sans Serif", QFont::SansSerif, 11);
    Window.setFont(Small);

    // Owned by the window from here on.
    auto* Client = new QWidget(&Window);
    Window.setCentralWidget(Client);

    const QFont Title = PixelFont("Times New Roman", QFont::Serif, 40, true);
    const QFont Subtitle = PixelFont("Times New Roman", QFont::Serif, 20);
    const QFont Heading = PixelFont("Times New Roman", QFont::Serif, 24, true);
    const QFont Step = PixelFont("Times New Roman", QFont::Serif, 16, true);
    const TLabel Labels[] = {
        {"Welcome to Quorvane", 16, 16, &Title},
        {"A program to promote meditation", 16, 64, &Subtitle},
        {"by helping seekers consult the I Ching,", 16, 88, &Subtitle},
        {"the ancient Chinese Oracle of Changes.", 16, 112, &Subtitle},
        {"Instructions", 16, 144, &Heading},
        {"Step 1. Relax.", 21, 178, &Step},
        {"Step 2. Meditate on the issue at hand.", 21, 202, &Step},
        {"Step 3. Press the button below", 21, 226, &Step},
        {"six times to generate a hexagram.", 29, 250, &Step},
        {"Step 4. Consult your preferred translation", 21, 274, &Step},
        {"of the I Ching for interpretation of", 29, 298, &Step},
        {"and meditation on the results.", 29, 322, &Step},
        {"Step 5. Press the reset button  if you wish", 21, 346, &Step},
        {"to consult the I Ching again.", 29, 370, &Step},
    };
    for (const TLabel& Each : Labels) {
        auto* Label = new QLabel(QString::fromLatin1(Each.Text), Client);
        Label->setFont(*Each.Font);
        Label->move(Each.Left, Each.Top);
        Label->adjustSize();
    }

    auto* Toss = new QPushButton(QStringLiteral("Toss Coins"), Client);
    Toss->setGeometry(352, 344, 129, 41);
    Toss->setFont(Small);
    auto* Reset = new QPushButton(QStringLiteral("Reset"), Client);
    Reset->setGeometry(496, 352, 75, 25);
    Reset->setEnabled(false);

    auto* Memo = new QPlainTextEdit(Client);
    Memo->setGeometry(336, 72, 249, 257);
    Memo->setFont(PixelFont("Courier New", QFont::TypeWriter, 11));
    QPalette MemoColours = Memo->palette();
    MemoColours.setColor(QPalette::Base, QColor(128, 0, 128));
    MemoColours.setColor(QPalette::Text, QColor(255, 255, 0));
    Memo->setPalette(MemoColours);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QMenuBar* Bar = Window.menuBar();
    Bar->setPalette(QApplication::palette());
    QMenu* File = Bar->addMenu(QStringLiteral("&File"));
    File->addAction(QStringLiteral("&Open Log File"));
    File->addSeparator();
    File->addAction(QStringLiteral("E&xit"));

    Window.move(192, 114);
    Window.resize(610, 435 + Bar->sizeHint().height());
    Window.show();
    return QApplication::exec();
}
