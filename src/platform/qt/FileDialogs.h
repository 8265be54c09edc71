// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The open-file and save-file dialogs: Qt's own file dialog (never the desktop's),
// set up from the caller's OPENFILENAME record.

#include "platform/Windows.h"

#include <QStringList>

class QWidget;

namespace platform::qt {

enum class FileDialogKind { Open, Save };

// The filter's zero-terminated description and pattern pairs as Qt's name filters:
// "MPEG Audio files" with "*.m1a;*.mpa;*.mp2" is "MPEG Audio files (*.m1a *.mpa
// *.mp2)"; "*.*" is "*", so that names without a dot show as well.
QStringList NameFilters(const std::string& filter);

// True with the chosen full name in *ofn.file, and the folder last shown made the
// current directory; false when cancelled.
bool RunFileDialog(OPENFILENAME& ofn, QWidget* parent, FileDialogKind kind);

} // namespace platform::qt
