// Messages of the front-end error codes that the board's front-end dispatch leaves behind.
#pragma once

constexpr int DVBSourceErrorCount = 5;

// Indexed by the code: 0 no error, 1 the front end failed, 2 to 4 I2C read, write and time-out errors.
extern const char DVBSourceErrorStrings[DVBSourceErrorCount][100];
