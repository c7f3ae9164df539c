// Kartolin's entry: the run with message boxes for every question.
#include "mainwindow/KartolinMain.h"

int main(int argc, char *argv[]) { return KartolinMain(argc, argv, nullptr); }
