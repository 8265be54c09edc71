// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The backend of the product, made by the toolkit layer (src/platform/qt/).

#include "platform/Backend.h"

#include <memory>

namespace platform {

// Makes the backend without touching the display yet; its InitTask opens the display
// and refuses the task when none can be opened.
std::unique_ptr<Backend> CreateProductBackend(int& argc, char** argv);

} // namespace platform
