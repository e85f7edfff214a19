#include "app/QuorvaneFormMain.h"

TQuorvaneFormMain::TQuorvaneFormMain(QWidget* Parent) : QMainWindow(Parent) {
    setWindowTitle("Consult the I Ching, the Ancient Chinese Oracle of Changes");
}
