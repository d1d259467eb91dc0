// Every option writes every record that has a field of its meaning, and the board found later reads only
// its own record: what the user gave for another kind of board would be dropped without a word. One
// warning line names the options given that this board does not use and, where it runs at values of its
// own instead, what those are.
#pragma once

#include "common/QxKinds.h"

#include <string>

class CQXBoardPlayRec;

// The warning text (without the program name) for the options of the command line last parsed that a
// board of this kind, set up through this controller, does not use; empty when it uses all that were
// given. boardName names the board in the text.
std::string UnusedOptionsWarning(EController controller, EQxKind kind, const std::string& boardName);

// Prints that warning on standard error, once, for the controller's opened board.
void WarnUnusedOptions(EController controller, CQXBoardPlayRec* board);
