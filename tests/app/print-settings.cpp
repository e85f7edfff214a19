// Prints what the program takes from the user's regional settings, one item a line in UTF-8:
// the locale's name, then 5 March 2012 as the short date text and 09:05:07 as the long time
// text in that locale. app.locales starts it with the settings in its environment.
#include "app/WindowServices.h"
#include "report/DateTimeTexts.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char** argv) {
    const QCoreApplication Application(argc, argv);
    quorvane::TSeededSource Draws(0);
    const quorvane::TWindowServices Services = quorvane::DesktopServices(Draws);
    std::cout << Services.Locale.name().toStdString() << '\n'
              << quorvane::ShortDateText(QDate(2012, 3, 5), Services.Locale) << '\n'
              << quorvane::LongTimeText(QTime(9, 5, 7), Services.Locale) << '\n';
    return std::cout.good() ? 0 : 1;
}
