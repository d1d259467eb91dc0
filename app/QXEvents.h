// The event stream for scripts: when QXPLAYREC_EVENTS names a file ("-": standard error), every event
// of the run is appended to it as one JSON object per line. Without the variable nothing is written and
// nothing is built.
#pragma once

#include "common/QxKinds.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <utility>

// Opens the stream named by QXPLAYREC_EVENTS, once, and routes every warning and hint and the option
// parser's fatal exit into it. Does nothing without the variable.
void OpenEvents();
// Whether events are written: callers test it before building an event's fields.
bool EventsOn();
// Appends one event: {"v": 1, "t": UTC time, "event": event, ...fields}. A failed write is warned
// about once on standard error and ends the stream; the run goes on.
// Events built elsewhere go through it too, e.g. a summary filled in by its own routine:
//   nlohmann::json fields;
//   RecordSummaryToJson(summary, fields);
//   EmitEvent("summary", std::move(fields));
// The schema of every event is in docs/events.md.
void EmitEvent(const char* event, nlohmann::json fields);
// The "exit" event: the program's exit status and why it ends ("done", "broken off", the failure text).
void EmitExit(int status, const char* reason);

// An event emitted when it goes out of scope, for a report with several ways out that fills in its
// fields as it reads them (those it never reaches stay null).
class CEventOnReturn {
public:
    CEventOnReturn(const char* event, nlohmann::json fields) : m_event(event), m_fields(std::move(fields)) {}
    ~CEventOnReturn() { EmitEvent(m_event, std::move(m_fields)); }
    CEventOnReturn(const CEventOnReturn&) = delete;
    CEventOnReturn& operator=(const CEventOnReturn&) = delete;
    nlohmann::json& operator[](const char* key) { return m_fields[key]; }

private:
    const char* m_event;
    nlohmann::json m_fields;
};

// A display text as an event value: surrounding blanks dropped.
nlohmann::json EventText(const char* text);
// A bandwidth text such as "8MHz" or "Bandwidth: 7MHz" in Hz; null when it names none.
nlohmann::json EventBandwidthHz(const char* text);
// The RF block of a modulator's settings: rf_output and, when on, frequency_hz and rf_level_dbm (the
// level given in 0.1 dB); with IF output only, if_frequency_hz. Absent values are null.
void EventRfFields(nlohmann::json& fields, int bRfOutput, uint32_t nRfFrequency, int32_t nIfFrequency,
                   int32_t nRfLevel);
