// The once-a-second progress of long plays and recordings: a line from message level 3 on, and a
// progress event when events are written.
#pragma once

class CQXBoardPlayRec;

// Gives the controller a progress report when the message level shows it or events are written.
void AttachProgress(CQXBoardPlayRec* controller, const char* what);
