// qxboards udev-id NODE: the udev properties of one board's device node, for the rule that gives each
// board its /dev/qx/by-serial/SERIAL-k links.
#pragma once

#include <string>
#include <vector>

// The properties of the node at path as KEY=VALUE lines: QX_SERIAL (the EEPROM's serial number),
// QX_SUBDEVICES (the board's sub-devices) and QX_SERIAL_LINKS (one "qx/by-serial/SERIAL-k" for each
// sub-device the board list shows, space-separated, the form udev's SYMLINK takes). An empty text when
// the EEPROM cannot be read. Returns false with why when the node is not a board that answers.
bool QxbUdevProperties(const std::string& path, std::string& properties, std::string& why);

// The verb: "udev-id NODE"; the exit status.
int QxbUdevId(const std::vector<std::string>& args);
