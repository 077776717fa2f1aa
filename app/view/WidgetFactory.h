#pragma once
// Builds the widgets of a control and of everything placed in it, each
// bound to its model, inside the parent's widget.

#include "app/view/ControlBinding.h"

// Null for a control that is not shown inside a window (menus, tray icon).
TControlBinding* BuildWidgets(TControl* Control, TControlBinding* Parent);
