// What the running program is to the desktop: its name, its icon and its menu entry.
#pragma once

namespace quorvane {

// Names the application, gives it its window icon and the desktop file name that matches
// its windows with its menu entry. Call once the application object exists, before any
// window is made.
void SetUpApplication();

} // namespace quorvane
