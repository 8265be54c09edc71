// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// A Qt key press as the accelerator table matches it: Ctrl with a letter is the
// control character that combination types (Ctrl+O 15, Ctrl+C 3), a function key
// is its virtual key (F1 is VK_F1), and Alt is noted.

#include "platform/Backend.h"

class QKeyEvent;

namespace platform::qt {

KeyStroke ToKeyStroke(const QKeyEvent& event);

} // namespace platform::qt
