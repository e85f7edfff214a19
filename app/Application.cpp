#include "app/Application.h"

#include "app/resources/quorvane.xpm"

#include <QApplication>
#include <QIcon>
#include <QPixmap>

namespace quorvane {

void SetUpApplication() {
    // The name captions the error box. No display name is set: the window system would
    // append it to the window's caption.
    QApplication::setApplicationName(QStringLiteral("Quorvane"));
    QApplication::setWindowIcon(QIcon(QPixmap(quorvane_xpm)));
    // Lets the desktop match the window with its menu entry.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVANE_APP_ID));
}

} // namespace quorvane
