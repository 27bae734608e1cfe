#include "tests/kit/xvfb_display.h"

XvfbDisplay::XvfbDisplay()
    : server_({"Xvfb", "-displayfd", "{fd}", "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1280x1024x24"}) {
  if (server_.Running()) name_ = ":" + server_.Line();
}
