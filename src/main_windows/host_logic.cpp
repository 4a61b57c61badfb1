// Portable host decisions.
