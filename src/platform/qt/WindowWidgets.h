// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The widget behind a framework window: its backendData holds it while the window
// exists (the main frame of a window, the dialog of a running dialog).

#include "platform/Framework.h"

#include <QWidget>

namespace platform::qt {

inline QWidget* WidgetOf(const Window* window) { return window ? static_cast<QWidget*>(window->backendData) : nullptr; }

// The parent of a box or dialog that `owner` owns. While one of the owner's modal
// dialogs runs, the box stands over that dialog, so that it is not hidden behind it.
QWidget* ModalParent(const Window* owner);

// True while long work lets the windows repaint: the work runs further down the
// stack, so no window may close under it and no modal loop may start in it.
bool PumpingForWork();
void SetPumpingForWork(bool pumping);

} // namespace platform::qt
