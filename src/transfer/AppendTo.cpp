// Placeholder until Append to lands: the command is bound and does nothing yet.
#include "app/EditorWindow.h"

namespace korvane {

void EditorWindow::AppendTo() {}

} // namespace korvane
