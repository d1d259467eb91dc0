/*
 * Defines the front-end error messages; the board shows entry 1 for codes outside 0 to 4.
 */
#include "board/DVBSource_Error.h"

const char DVBSourceErrorStrings[DVBSourceErrorCount][100] = {
    "No Errors\n",
    "The DVBSource didn`t fucntion correct",
    "Failed to read data from the tuner\n",
    "Failed to write data to the tuner\n",
    "Writing data to the tuner has timed-out\n",
};
