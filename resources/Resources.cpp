// The program's menu, accelerator table and dialog templates.

#include "platform/ResourceTypes.h"

namespace platform {
namespace {

const MenuResource MainMenu{{
    {"&File", false, {
        {"&Open source ...\tCtrl+O", 201, false, false},
        {"", 0, false, true},
        {"&Save as ...\tCtrl+S", 202, true, false},
        {"&Append to ...\tCtrl+A", 304, true, false},
        {"", 0, false, true},
        {"E&xit", 24340, false, false},
    }},
    {"&Edit", false, {
        {"&Set selection ...\tCtrl+C", 301, true, false},
        {"", 0, false, true},
        {"P&lay source\tCtrl+L", 302, true, false},
        {"&Play target\tCtrl+P", 303, true, false},
    }},
    {"&Help", true, {
        {"&Using help\tAlt+F1", 305, false, false},
        {"", 0, false, true},
        {"About ...", 300, false, false},
    }},
}};

using Match = AcceleratorResource::Match;
const std::vector<AcceleratorResource> Accelerators1{
    {Match::Character, 15, 201},       // Ctrl+O: Open source
    {Match::Character, 19, 202},       // Ctrl+S: Save as
    {Match::Character, 3, 301},        // Ctrl+C: Set selection
    {Match::Character, 12, 302},       // Ctrl+L: Play source
    {Match::VirtualKeyWithAlt, 112, 305}, // Alt+F1: Using help
};

using K = ControlKind;
const DialogTemplate Selection{
    25, 27, 137, 112, "bordlg", "Set source selection", "Helv", 8, 0x80C000C0, {
        {401, K::Edit, "123456789", 22, 54, 39, 12, 0x50810000},
        {402, K::Edit, "123456789", 74, 54, 39, 12, 0x50810000},
        {403, K::DefPushButton, "&Ok", 9, 86, 56, 14, 0x50000001},
        {404, K::PushButton, "&Cancel", 72, 86, 56, 14, 0x50000000},
        {405, K::PushButton, "&Play selection", 66, 8, 62, 14, 0x50000000},
        {999, K::StaticLeft, "From frame:", 23, 43, 41, 8, 0x50000000},
        {999, K::BorShade, "", 10, 31, 118, 45, 0x50000001},
        {999, K::StaticLeft, "to frame:", 75, 43, 41, 8, 0x50000000},
    }};

const DialogTemplate About{
    39, 17, 124, 146, "bordlg", "About", "", 0, 0x80C80080, {
        {-1, K::StaticIcon, "ICON", 18, 30, 16, 16, 0x50000003},
        {-1, K::StaticCenter, "Korvane", 41, 12, 67, 8, 0x50030001},
        {105, K::BorShade, "", 10, 5, 106, 116, 0x50000001},
        {-1, K::StaticCenter, "Version 1.0", 41, 33, 67, 8, 0x50030001},
        {999, K::StaticLeft, "MPEG-1 audio cutter", 18, 56, 85, 9, 0x50000000},
        {999, K::StaticLeft, "Cuts frames", 29, 71, 68, 9, 0x50000000},
        {999, K::StaticLeft, "Joins files", 29, 80, 69, 9, 0x50000000},
        {999, K::StaticLeft, "Free software", 29, 107, 68, 9, 0x50000000},
        {999, K::StaticLeft, "No decoding", 29, 89, 68, 9, 0x50000000},
        {999, K::StaticLeft, "Layer I, II, III", 29, 98, 68, 9, 0x50000000},
        {1, K::DefPushButton, "&Ok", 34, 128, 56, 12, 0x50010001},
        {999, K::StaticCenter, "22 Dec 2026", 41, 41, 67, 8, 0x50010001},
        {-1, K::StaticIcon, "QUILLAN", 18, 13, 16, 16, 0x50000003},
    }};

} // namespace

const MenuResource* FindMenuResource(std::string_view name)
{
    return name == "MAIN_MENU" ? &MainMenu : nullptr;
}

const std::vector<AcceleratorResource>* FindAcceleratorResource(std::string_view name)
{
    return name == "ACCELERATORS_1" ? &Accelerators1 : nullptr;
}

const DialogTemplate* FindDialogResource(std::string_view name)
{
    if (name == "SELECTION")
        return &Selection;
    if (name == "ABOUT")
        return &About;
    return nullptr;
}

} // namespace platform
