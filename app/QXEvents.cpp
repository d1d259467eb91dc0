/*
 * Writes the run's events as JSON lines to a file or standard error. OpenEvents picks the target
 * and hooks the warning and error sinks; from then on both the direct calls and the sinks pass
 * through EmitEvent, which builds a line and hands it to WriteAll. The descriptor s_fd is the
 * shared switch: while it is negative EmitEvent returns at once, and a failed write sets it back
 * to -1 for the rest of the run. The remaining functions turn display texts and modulator settings
 * into event values.
 */
#include "app/QXEvents.h"

#include "app/msg.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// -1: no stream (never asked for, or ended by a failed write).
int s_fd = -1;
bool s_opened = false;
// True for a descriptor opened here from a path, so that standard error is not closed when a write
// fails.
bool s_ownFd = false;

std::string UtcNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm parts{};
    gmtime_r(&now.tv_sec, &parts);
    char text[40];
    const size_t length = strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Milliseconds are padded to three digits: 45000000 ns gives ".045Z".
    snprintf(text + length, sizeof text - length, ".%03ldZ", now.tv_nsec / 1000000);
    return text;
}

// Ends the stream and says so once. The stream is closed before the warning, so the warning that
// reaches the sink writes nothing.
void WriteFailed(int error) {
    const int fd = s_fd;
    s_fd = -1;
    if (s_ownFd)
        close(fd);
    WarningF("events_write_failed", "the event file %s cannot be written (%s): no more events are written",
             getenv("QXPLAYREC_EVENTS"), strerror(error));
}

// A write may take only part of the line, so the loop goes on from done; an interrupted call is
// repeated. A result of 0 sets no errno and is reported as EIO.
bool WriteAll(const std::string& line) {
    size_t done = 0;
    while (done < line.size()) {
        const ssize_t n = write(s_fd, line.data() + done, line.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            WriteFailed(n < 0 ? errno : EIO);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

void WarningEvent(const char* kind, const char* name, const char* text) {
    if (s_fd < 0)
        return;
    EmitEvent("warning", {{"kind", kind}, {"name", name}, {"text", text}});
}

void ErrorEvent(const char* text) {
    EmitExit(1, text);
}

} // namespace

void OpenEvents() {
    if (s_opened)
        return;
    // Set before the attempt, so a failed open is not tried again.
    s_opened = true;
    const char* path = getenv("QXPLAYREC_EVENTS");
    if (path == nullptr || *path == '\0')
        return;
    if (std::strcmp(path, "-") == 0) {
        s_fd = STDERR_FILENO;
    } else {
        s_fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        s_ownFd = true;
        if (s_fd < 0) {
            WarningF("events_write_failed", "the event file %s cannot be opened (%s): no events are written",
                     path, strerror(errno));
            return;
        }
    }
    // Hooked up only once the stream is open; the warning about a failed open therefore comes
    // before the sinks exist.
    SetWarningSink(WarningEvent);
    SetErrorSink(ErrorEvent);
}

bool EventsOn() {
    return s_fd >= 0;
}

void EmitEvent(const char* event, nlohmann::json fields) {
    if (s_fd < 0)
        return;
    // The ordered type keeps v, t and event at the front of the line. A field with one of these
    // names would overwrite that value.
    nlohmann::ordered_json line;
    line["v"] = 1;
    line["t"] = UtcNow();
    line["event"] = event;
    for (auto& [key, value] : fields.items())
        line[key] = std::move(value);
    // Texts from the board or the file system may hold bytes that are not UTF-8: they are replaced
    // rather than ending the stream.
    WriteAll(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
}

void EmitExit(int status, const char* reason) {
    EmitEvent("exit", {{"status", status}, {"reason", reason}});
}

// Null stays null and a text of blanks becomes "", while "8PSK   " becomes "8PSK".
nlohmann::json EventText(const char* text) {
    if (text == nullptr)
        return nullptr;
    std::string value(text);
    const size_t first = value.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    value.erase(0, first);
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

// Takes the first run of digits, which "MHz" must follow directly: "Bandwidth: 7MHz" gives
// 7000000, but "1.7MHz" gives null because parsing stops at the point.
nlohmann::json EventBandwidthHz(const char* text) {
    if (text == nullptr)
        return nullptr;
    const char* digits = std::strpbrk(text, "0123456789");
    if (digits == nullptr)
        return nullptr;
    char* end = nullptr;
    const long mhz = std::strtol(digits, &end, 10);
    if (std::strncmp(end, "MHz", 3) != 0)
        return nullptr;
    return mhz * 1000000L;
}

// All four keys are written in both cases, so a reader can rely on them. A level of -275 is stored
// as -27.5.
void EventRfFields(nlohmann::json& fields, int bRfOutput, uint32_t nRfFrequency, int32_t nIfFrequency,
                   int32_t nRfLevel) {
    const bool rf = bRfOutput != 0;
    fields["rf_output"] = rf;
    fields["frequency_hz"] = rf ? nlohmann::json(nRfFrequency) : nlohmann::json(nullptr);
    fields["rf_level_dbm"] = rf ? nlohmann::json(nRfLevel / 10.0) : nlohmann::json(nullptr);
    fields["if_frequency_hz"] = rf ? nlohmann::json(nullptr) : nlohmann::json(nIfFrequency);
}
