#pragma once
// The program's whole run: the data module first, then the windows in their fixed order; only the main
// window is shown, and the run ends when it closes.

class UserPrompt;

// Runs Kartolin and returns its exit code. Questions and messages go to message boxes, or to `answers`
// when it is given (a build for automated runs links its own; the program users run passes none).
int KartolinMain(int &argc, char **argv, UserPrompt *answers);
