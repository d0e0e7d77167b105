// Sets a window's WM_STATE as a window manager does when it minimises or restores it, so the
// real-window tests and the window benchmark can minimise a window under an X server that runs
// no window manager. The window stays mapped: only what the program reads about itself changes.
// A program looks the WM_STATE atom up once when it starts and finds none on a server that never
// ran a window manager, so --intern creates it first, as a window manager does when it starts
// (the server must keep its atoms between clients: Xvfb -noreset).
//
//   vantor_window_state --intern
//   vantor_window_state WINDOW_ID iconic|normal

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main (int argc, char* argv[])
{
    const bool intern = argc == 2 && std::strcmp (argv[1], "--intern") == 0;
    if (! intern && (argc != 3 || (std::strcmp (argv[2], "iconic") != 0 && std::strcmp (argv[2], "normal") != 0)))
    {
        std::fprintf (stderr, "usage: vantor_window_state --intern | WINDOW_ID iconic|normal\n");
        return 2;
    }

    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
    {
        std::fprintf (stderr, "vantor_window_state: no X display\n");
        return 1;
    }
    const Atom wmState = XInternAtom (display, "WM_STATE", False);
    if (intern)
    {
        XCloseDisplay (display);
        return 0;
    }

    char* end = nullptr;
    const auto window = (Window) std::strtoul (argv[1], &end, 0);
    if (end == argv[1] || *end != '\0' || window == 0)
    {
        std::fprintf (stderr, "vantor_window_state: '%s' is not a window id\n", argv[1]);
        XCloseDisplay (display);
        return 2;
    }

    const long state[2] = { std::strcmp (argv[2], "iconic") == 0 ? IconicState : NormalState, None };
    XChangeProperty (display, window, wmState, wmState, 32, PropModeReplace, reinterpret_cast<const unsigned char*> (state), 2);
    XSync (display, False);
    XCloseDisplay (display);
    return 0;
}
