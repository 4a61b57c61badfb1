// Text drawing with the embedded font.
