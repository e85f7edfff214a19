// The file-open dialog of File, Open Log File: the platform's own where it has one, and one
// that keeps no settings of its own on every platform.
#pragma once

#include <QString>

#include <optional>

class QWidget;

namespace quorvane {

// Asks the user for a file, in a dialog owned by Parent's window that starts in Directory
// with an empty name and Filter ("Name (*.a *.b)") as its one file type. The chosen file's
// full path in the platform's own form; nothing when cancelled. A name of a file that does
// not exist may be typed.
[[nodiscard]] std::optional<QString> ChooseWithDialog(QWidget* Parent, const QString& Directory,
                                                      const QString& Filter);

} // namespace quorvane
