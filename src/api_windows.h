#pragma once

// <windows.h> without its min and max macros, which break std::min and
// std::max, and without the user interface and the rarely used rest, which
// Quillet and its tests never call.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef NOUSER
#define NOUSER
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
