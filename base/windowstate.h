// The state of a top-level window: a plain value, kept by the widgets and stored with the
// layout.
#pragma once

enum class TWindowState { wsNormal, wsMinimized, wsMaximized };
using enum TWindowState;
