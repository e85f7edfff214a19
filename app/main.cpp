#include "app/QuorvaneFormMain.h"
#include "app/resources/quorvane.xpm"
#include "app/WindowServices.h"
#include "divination/Consultation.h"
#include "report/QuorvaneState.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

int main(int argc, char** argv) {
    // The coins' source is seeded before anything else starts; the tables are constant data.
    quorvane::TSeededSource Draws;
    QApplication Application(argc, argv);
    // The name captions the error box. No display name is set: the window system would
    // append it to the window's caption.
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setApplicationVersion(QStringLiteral("2.0.0.0"));
    QApplication::setWindowIcon(QIcon(QPixmap(quorvane_xpm)));
    // Lets the desktop match the window with its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.quorvane.Quorvane"));

    quorvane::TQuorvaneState State;
    TQuorvaneFormMain QuorvaneFormMain(State, quorvane::DesktopServices(Draws));
    QuorvaneFormMain.show();
    return QApplication::exec();
}
