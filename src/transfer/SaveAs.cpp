// Placeholder until Save as lands: the command is bound and does nothing yet.
#include "app/EditorWindow.h"

namespace korvane {

void EditorWindow::SaveAs() {}
bool EditorWindow::CopyWithConfirm(const std::string&, const std::string&) { return false; }

} // namespace korvane
