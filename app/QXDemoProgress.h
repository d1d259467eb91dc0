// The once-a-second progress line of long plays and recordings, shown from message level 3 on.
#pragma once

class CQXBoardPlayRec;

// Gives the controller a progress report when the message level shows it.
void AttachProgress(CQXBoardPlayRec* controller, const char* what);
