#include "app/QuorvaneFormMain.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication Application(argc, argv);
    Application.setApplicationName("Quorvane");
    TQuorvaneFormMain QuorvaneFormMain;
    QuorvaneFormMain.show();
    return QApplication::exec();
}
