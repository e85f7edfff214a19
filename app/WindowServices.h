// What the window takes from the desktop, gathered so that tests can stand in for each.
#pragma once

#include "divination/Consultation.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quorvane {

struct TWindowServices {
    // The coin draws, seeded once for the run.
    IUniformSource* Draws = nullptr;
    // The date and time of day now.
    std::function<QDateTime()> Now;
    // The user's regional settings, read once at start.
    QLocale Locale;
    // The process's working directory.
    std::function<QString()> WorkingDirectory;
    // Asks the user for a file in Directory, showing Filter; nothing when cancelled.
    std::function<std::optional<QString>(QWidget* Parent, const QString& Directory,
                                         const QString& Filter)>
        ChooseFile;
    // Opens a file with the program the desktop associates with it.
    std::function<void(const QString& Path)> OpenFile;
    // Shows a failure; true when the user chooses to go on, false to end the program.
    std::function<bool(QWidget* Parent, const QString& Message)> ShowError;
    // Ends the program with exit code 0.
    std::function<void()> Quit;
};

// The real desktop's services, with Draws as the source of coin draws.
[[nodiscard]] TWindowServices DesktopServices(IUniformSource& Draws);

} // namespace quorvane
