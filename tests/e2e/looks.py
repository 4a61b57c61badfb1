"""The program's named colours as (R, G, B), read from src/pictures/looks.h, where they are written
once, so that a test never retypes one."""

import pathlib
import re

LOOKS_H = pathlib.Path(__file__).resolve().parents[2] / "src" / "pictures" / "looks.h"


def colour(name):
    """The colour looks.h names `name` (written there as `shade name{r, g, b, a}`)."""
    found = re.search(r"\b%s\{(\d+), (\d+), (\d+), \d+\}" % re.escape(name), LOOKS_H.read_text())
    if found is None:
        raise LookupError(f"{LOOKS_H} names no colour {name}")
    return tuple(int(v) for v in found.groups())
