#pragma once
// The X11 host's entry: runs the program on $DISPLAY until it ends. The exit status: 0 for a
// deliberate end (quit, signal, another instance asked to show its panel or taking over), 1 when
// the program cannot run or go on (no display, unusable screen, display lost, windows destroyed),
// with one line on stderr saying why.

namespace nivalo {

int runX11Host();

} // namespace nivalo
