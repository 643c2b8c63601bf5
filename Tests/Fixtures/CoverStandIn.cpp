// A stand-in app for the covers' desktop tests: one plain X window of its own class and colour, which stays
// until the program is ended. Built twice from this file, with distinct names and colours, so the two
// executables differ in content and each is its own app.

#include "Fixtures/StandInWindow.h"

int main() { return mirelund::testing::showStandInWindow(COVER_STAND_IN_NAME, COVER_STAND_IN_COLOUR); }
