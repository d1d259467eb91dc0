// The interactive help: a short description of the program, the connected boards and a menu of four
// help pages chosen by single keys read from standard input. Everything goes straight to standard
// output, at every verbosity.
#pragma once

// Prints the description, the board list and the menu, then one page per menu key ('1' to '4') until
// another key or the end of input. Newline and carriage return only repeat the prompt.
void PrintHelp();

// Prints "Connected devices" and one line per listed board: its number, its friendly name and whether it
// is available or in use; then an empty line.
void ListDevices();
