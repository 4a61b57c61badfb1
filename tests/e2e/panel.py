"""Where the control panel's rows are, in client pixels at 96 dpi, for tests that click them."""

ROW_TOP, ROW_PITCH = 69, 32
ROW_SNOW, ROW_RAIN, ROW_PAUSE, ROW_DENSITY, ROW_SCENES, ROW_PLOW, ROW_EXIT = 0, 1, 6, 7, 8, 9, 10


def row_centre(row):
    """The point (x, y) in the client area that a click on row aims at."""
    return 160, ROW_TOP + ROW_PITCH * row + 14
