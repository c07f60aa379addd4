// The fixed images at the start of the frame's shared image list, in their order. The
// plug-ins' icons follow them, each found by its plug-in's id (toolkit/keyedimages.h).
#pragma once

namespace FixedImage {
constexpr int Exit = 0;           // an exit door
constexpr int Plugin = 1;         // an application window with a form and a bar chart
constexpr int Globe = 2;          // the version check
constexpr int Question = 3;       // a yellow question mark: the About box
constexpr int Cascade = 4;        // three cascaded windows
constexpr int FolderTree = 5;     // a tree list of folders: the plug-in list
constexpr int Program = 6;        // a program window with a chart: the tree's root
constexpr int Reload = 7;         // two green circling arrows
constexpr int NoWindow = 8;       // a box with a red cross, registered as overlay 0
constexpr int Yes = 9;            // a green check mark
constexpr int No = 10;            // a red cross
constexpr int Properties = 11;    // a hand holding a card
constexpr int Attention = 12;     // a blue disc with a white exclamation mark
constexpr int Count = 13;

// The overlay number under which NoWindow is registered.
constexpr int NoWindowOverlay = 0;
}  // namespace FixedImage
