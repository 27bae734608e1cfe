/*
 * Runs dbus-daemon in the foreground; the address it prints becomes Address().
 */
#include "tests/kit/session_bus.h"

SessionBus::SessionBus()
    : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address={fd}"}) {}
