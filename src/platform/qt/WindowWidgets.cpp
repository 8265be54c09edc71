// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/WindowWidgets.h"

#include <QApplication>

namespace platform::qt {

namespace {
// Picks the widget that a box stands over, and keeps one process-wide pumping flag that its setter
// simply overwrites.
bool Pumping = false;
} // namespace

bool PumpingForWork() { return Pumping; }
void SetPumpingForWork(bool pumping) { Pumping = pumping; }

QWidget* ModalParent(const Window* owner)
{
    QWidget* widget = WidgetOf(owner);
    // Without an owner widget the result is null, even while a modal dialog runs.
    if (!widget)
        return nullptr;
    QWidget* modal = QApplication::activeModalWidget();
    return modal && modal != widget ? modal : widget;
}

} // namespace platform::qt
