// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The shapes of the program's resources: the menu, the accelerator table and the
// dialog templates, kept as data in resources/ and looked up by name.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MenuItemResource {
    std::string label; // "&" marks the underlined letter; a tab comes before the key text
    int command = 0;
    bool grayed = false;
    bool separator = false;
};

struct PopupResource {
    std::string label;
    bool rightJustified = false; // placed at the right end of the menu bar
    std::vector<MenuItemResource> items;
};

struct MenuResource {
    std::vector<PopupResource> popups;
};

struct AcceleratorResource {
    enum class Match { Character, VirtualKeyWithAlt };
    Match match = Match::Character;
    int key = 0; // the character code, or the virtual key
    int command = 0;
};

enum class ControlKind {
    Edit,
    DefPushButton,
    PushButton,
    StaticLeft,
    StaticCenter,
    StaticIcon, // text: the icon resource's name
    BorShade,   // a recessed, shaded group panel
};

struct ControlTemplate {
    int id = 0;
    ControlKind kind = ControlKind::StaticLeft;
    std::string text;
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units
    std::uint32_t style = 0;
};

struct DialogTemplate {
    int x = 0, y = 0, cx = 0, cy = 0; // dialog units, from the parent's client area
    std::string className;
    std::string caption;
    std::string fontName; // empty: the system font
    int pointSize = 0;
    std::uint32_t style = 0;
    std::vector<ControlTemplate> controls;
};

// Defined with the program's resources; nullptr for an unknown name.
const MenuResource* FindMenuResource(std::string_view name);
const std::vector<AcceleratorResource>* FindAcceleratorResource(std::string_view name);
const DialogTemplate* FindDialogResource(std::string_view name);

} // namespace platform
