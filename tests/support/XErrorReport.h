#pragma once

// Xlib's macros (None, Bool, Status) clash with GoogleTest's names: include this last.
#include <X11/Xlib.h>

#include <cstdio>

namespace korvath::test
{
/** An X error handler for test hosts. Without a window manager (bare Xvfb) some window properties
    name atoms that do not exist; Xlib's default handler would end the program on such a harmless
    error, as no host would let it. */
inline int reportXError (Display* display, XErrorEvent* event)
{
    char text[128] {};
    XGetErrorText (display, event->error_code, text, sizeof (text));
    std::fprintf (stderr, "X error ignored: %s (request %d)\n", text, (int) event->request_code);
    return 0;
}
} // namespace korvath::test
