#include "app/WindowServices.h"

#include "app/OpenDialog.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QMessageBox>
#include <QUrl>

namespace quorvane {

namespace {

bool ShowErrorBox(QWidget* Parent, const QString& Message) {
    QMessageBox Box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    Message + QStringLiteral("\n\nPress OK to ignore and risk data corruption.\n"
                                             "Press Cancel to kill the program."),
                    QMessageBox::Ok | QMessageBox::Cancel, Parent);
    // Enter takes OK, the answer that keeps the user's work; closing the box is Cancel.
    Box.setDefaultButton(QMessageBox::Ok);
    Box.setEscapeButton(QMessageBox::Cancel);
    return Box.exec() == QMessageBox::Ok;
}

} // namespace

TWindowServices DesktopServices(IUniformSource& Draws) {
    return TWindowServices{
        .Draws = &Draws,
        .Now = [] { return QDateTime::currentDateTime(); },
        .Locale = QLocale::system(),
        // As the platform writes it: backslashes on Windows, where Qt gives forward slashes.
        .WorkingDirectory = [] { return QDir::toNativeSeparators(QDir::currentPath()); },
        .ChooseFile = ChooseWithDialog,
        // The path travels as a file URL, never through a shell or a command line.
        .OpenFile =
            [](const QString& Path) { (void)QDesktopServices::openUrl(QUrl::fromLocalFile(Path)); },
        .ShowError = ShowErrorBox,
        .Quit = [] { QCoreApplication::exit(0); },
    };
}

} // namespace quorvane
