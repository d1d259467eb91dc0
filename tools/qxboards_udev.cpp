#include "tools/qxboards_udev.h"

#include "board/QXDeviceRecords.h"
#include "devices/QxEnumerate.h"
#include "tools/qxboards.h"
#include "tools/qxboards_console.h"

#include <cstdio>
#include <unistd.h>

namespace {

// Flags[5] of a sub-device's record: kept out of the board list, so no board number and no link.
constexpr int kFlagUnlisted = 5;

} // namespace

bool QxbUdevProperties(const std::string& path, std::string& properties, std::string& why) {
    properties.clear();
    // What the layers below print on the console goes to standard error: udev takes every line of
    // standard output for a property.
    const CRedirectStdout quiet(STDERR_FILENO);
    // Only this node is asked: udev starts one of these for each board at once, and none may wait for
    // the others' boards.
    const _QXDEVICEINFO* records = nullptr;
    unsigned short count = 0;
    if (FindDeviceInfo(path.c_str(), &records, &count) == 0 || records == nullptr || count == 0) {
        why = path + " is not a board that answers";
        return false;
    }
    long long serial = -1;
    if (GetSerialNumber(path.c_str(), 1, &serial) == 0 || serial < 0)
        return true;
    const std::string text = std::to_string(serial);
    std::string links;
    for (unsigned short k = 0; k < count; k++) {
        if (records[k].Flags[kFlagUnlisted] == 0)
            links += (links.empty() ? "" : " ") + std::string("qx/by-serial/") + text + "-" +
                     std::to_string(k + 1);
    }
    properties = "QX_SERIAL=" + text + "\nQX_SUBDEVICES=" + std::to_string(count) + "\n";
    if (!links.empty())
        properties += "QX_SERIAL_LINKS=" + links + "\n";
    return true;
}

int QxbUdevId(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty() || args[0][0] == '-') {
        std::fputs("qxboards: udev-id needs one device node: udev-id NODE\n", stderr);
        return kQxbUsage;
    }
    std::string properties, why;
    if (!QxbUdevProperties(args[0], properties, why)) {
        std::fprintf(stderr, "qxboards: %s\n", why.c_str());
        return kQxbNoBoard;
    }
    std::fputs(properties.c_str(), stdout);
    return kQxbDone;
}
