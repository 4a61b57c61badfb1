#pragma once
// Resource ids of nivalo.exe, shared by nivalo.rc and the code that loads them.

// The program's icon (pictures/icon.h), drawn at build time into nivalo.ico.
#define NIVALO_ICON 1
