#pragma once
// The X11 host's entry: runs the program on $DISPLAY until it ends. The exit status: 0, also when
// another instance was asked to show its panel or the display could not be opened (the reason
// is printed).

namespace nivalo {

int runX11Host();

} // namespace nivalo
