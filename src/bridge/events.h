#pragma once
// What an event is: its name and the TypeScript shape of its payload, as the page sees it.
// The event table lists every event the back end sends; EventHub takes an event from it
// rather than a free name, so a misspelled event does not compile, and the page's typed
// `listen` is generated from it, so the two sides cannot drift apart.
#include <array>
#include <string_view>

namespace tavrino {

// An event whose payload travels as JSON. The constructor is explicit so that a bare
// `{"name", ...}` at a call of EventHub::emit does not compile: events come from the table.
struct EventSpec {
    constexpr explicit EventSpec(std::string_view event_name, std::string_view payload)
        : name(event_name), payload_ts(payload) {}
    std::string_view name;
    std::string_view payload_ts;
};

// A byte-stream event (a terminal's or a task's output). Its payload is always the id of
// the stream and the bytes; it travels as a binary frame. A type of its own, so that only
// these go through EventHub::emit_bytes and only the others through EventHub::emit.
struct ByteStreamEventSpec {
    constexpr explicit ByteStreamEventSpec(std::string_view event_name) : name(event_name) {}
    std::string_view name;
    static constexpr std::string_view payload_ts = "{ id: string; data: Uint8Array }";
};

namespace events {

// A task's output, as it is printed.
inline constexpr ByteStreamEventSpec task_output{"task-output"};
// A task's cumulative token count and cost so far.
inline constexpr EventSpec token_usage{"token-usage", "{ id: string; tokens: number; cost: number }"};
// A task's merge stopped on conflicts: "<branch>:<files>".
inline constexpr EventSpec merge_conflict{"merge-conflict", "string"};
// A task ended; `reason` only when it failed and there is one.
inline constexpr EventSpec task_finished{"task-finished",
                                         "{ id: string; success: boolean; reason?: string }"};
// A terminal's output.
inline constexpr ByteStreamEventSpec pty_output{"pty-output"};
// A terminal's program ended; the payload is the terminal's id.
inline constexpr EventSpec pty_exit{"pty-exit", "string"};
// Each cleaned piece of the Maestro's answer, in the order it was printed.
inline constexpr EventSpec maestro_chunk{"maestro-chunk", "string"};
// How far the download of an update has come, in bytes; `total` is null while the server
// has not said how big the package is.
inline constexpr EventSpec update_progress{"update-progress",
                                           "{ downloaded: number; total: number | null }"};

}  // namespace events

// Every event the back end sends, name and payload type; the page's event map is written
// from it.
inline constexpr std::array<EventSpec, 8> kEventTable{{
    EventSpec{events::task_output.name, ByteStreamEventSpec::payload_ts},
    events::token_usage,
    events::merge_conflict,
    events::task_finished,
    EventSpec{events::pty_output.name, ByteStreamEventSpec::payload_ts},
    events::pty_exit,
    events::maestro_chunk,
    events::update_progress,
}};

}  // namespace tavrino
