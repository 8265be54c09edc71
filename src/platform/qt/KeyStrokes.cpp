// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/qt/KeyStrokes.h"

#include <QKeyEvent>

namespace platform::qt {

KeyStroke ToKeyStroke(const QKeyEvent& event)
{
    KeyStroke stroke;
    const Qt::KeyboardModifiers modifiers = event.modifiers();
    stroke.alt = modifiers.testFlag(Qt::AltModifier);
    const int key = event.key();
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) {
        stroke.virtualKey = VK_F1 + (key - Qt::Key_F1);
        return stroke;
    }
    // Ctrl with a letter types a control character, whatever the keyboard's text
    // says (some platforms give the letter itself, some nothing).
    if (modifiers.testFlag(Qt::ControlModifier) && key >= Qt::Key_A && key <= Qt::Key_Z) {
        stroke.character = key - Qt::Key_A + 1;
        return stroke;
    }
    // Delete types DEL, as Windows' accelerators see it, whatever text Qt gives.
    if (key == Qt::Key_Delete) {
        stroke.character = 127;
        return stroke;
    }
    const QString text = event.text();
    if (text.size() == 1)
        stroke.character = text.at(0).unicode();
    return stroke;
}

} // namespace platform::qt
