// The program driver: names the program, prints the banner and parses the command line.
#include "app/QXDemoOptions.h"
#include "app/msg.h"
#include "system/SysFunc.h"

#include <cstdio>

namespace {} // namespace

int main(int argc, char* argv[]) {
    SetProgramName("QXPlayRec");
    Message(0, kBanner);
    SysSetupConsoleHandlers();

    const int mode = ProcessCommandline(argc, argv);
    if (mode == RUN_HELP) {
        // The help pages and the board list come with the interactive help.
        return 1;
    }
    // Board discovery, the controllers and the play, record and settings operations are not part of this
    // build yet; say so rather than pretend the operation ran.
    fprintf(stderr, "QXPlayRec: board operations are not available in this build; nothing was done.\n");
    return 0;
}
