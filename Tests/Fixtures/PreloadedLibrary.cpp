// A library of no consequence that tests preload into our programs, as a user would lend them code of their own.

extern "C" int mirelundPreloadedLibrary() { return 0; }
