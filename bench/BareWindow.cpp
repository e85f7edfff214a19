// The floor for the program's start-up: a main window of the same shape as Quorvane's (its
// caption, colours, labels and fonts, two buttons, the text box and the File menu, all from
// the window's own design) with none of the program's logic, no state, no services, no icon
// and no handlers.
#include "app/WindowLayout.h"

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>

namespace layout = quorvane::layout;

namespace {

void Place(QWidget& Control, const layout::TPlace& Design) {
    Control.setGeometry(Design.Left, Design.Top, Design.Width, Design.Height);
}

} // namespace

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    QMainWindow Window;
    Window.setWindowTitle(QString::fromLatin1(layout::Caption));
    QPalette Colours = Window.palette();
    Colours.setColor(QPalette::Window, layout::Purple);
    Colours.setColor(QPalette::WindowText, layout::Yellow);
    Window.setPalette(Colours);
    const QFont Small = layout::Font(layout::TFace::Window);
    Window.setFont(Small);

    // Owned by the window from here on.
    auto* Client = new QWidget(&Window);
    Window.setCentralWidget(Client);

    for (const layout::TLabel& Each : layout::Labels) {
        auto* Label = new QLabel(QString::fromUtf8(Each.Text), Client);
        Label->setFont(layout::Font(Each.Face));
        Label->move(Each.Left, Each.Top);
        Label->adjustSize();
    }

    auto* Toss = new QPushButton(QString::fromLatin1(layout::TossCoinsText), Client);
    Place(*Toss, layout::TossCoinsPlace);
    Toss->setFont(Small);
    auto* Reset = new QPushButton(QString::fromLatin1(layout::ResetText), Client);
    Place(*Reset, layout::ResetPlace);
    Reset->setEnabled(false);

    auto* Memo = new QPlainTextEdit(Client);
    Place(*Memo, layout::MemoPlace);
    Memo->setFont(layout::Font(layout::TFace::Memo));
    QPalette MemoColours = Memo->palette();
    MemoColours.setColor(QPalette::Base, layout::Purple);
    MemoColours.setColor(QPalette::Text, layout::Yellow);
    Memo->setPalette(MemoColours);
    Memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    QMenuBar* Bar = Window.menuBar();
    Bar->setPalette(QApplication::palette());
    QMenu* File = Bar->addMenu(QString::fromLatin1(layout::FileText));
    File->addAction(QString::fromLatin1(layout::OpenText));
    File->addSeparator();
    File->addAction(QString::fromLatin1(layout::ExitText));

    Window.move(layout::Left, layout::Top);
    Window.resize(layout::ClientWidth, layout::ClientHeight + Bar->sizeHint().height());
    Window.show();
    return QApplication::exec();
}
