#include "app/Application.h"
#include "app/QuorvaneFormMain.h"
#include "app/WindowServices.h"
#include "divination/Consultation.h"
#include "report/QuorvaneState.h"

#include <QApplication>

int main(int argc, char** argv) {
    // The coins' source is seeded before anything else starts; the tables are constant data.
    quorvane::TSeededSource Draws;
    QApplication Application(argc, argv);
    quorvane::SetUpApplication();
    // The version is project()'s, in CMakeLists.txt.
    QApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));

    quorvane::TQuorvaneState State;
    TQuorvaneFormMain QuorvaneFormMain(State, quorvane::DesktopServices(Draws));
    QuorvaneFormMain.show();
    return QApplication::exec();
}
