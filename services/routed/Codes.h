#pragma once

// The result codes the route helper answers with. They are shaped like the failure codes the
// client's log already words (a negative 32-bit number is a failure), so the client passes them
// on unchanged and its log shows a readable text for each.
#include <cstdint>

namespace routed {

using Code = std::int32_t;

constexpr Code kOk = 0;
// The request's framing is broken: cut short, too long, bad lengths, wrong number of fields.
constexpr Code kBadRequest = static_cast<Code>(0x8007000Du);
// An operation name the helper does not know.
constexpr Code kUnsupported = static_cast<Code>(0x80070032u);
// A field that does not parse: a prefix, the mode, the entry name, too many entries.
constexpr Code kInvalidArgument = static_cast<Code>(0x80070057u);
// No interface for the entry name.
constexpr Code kInterfaceNotFound = static_cast<Code>(0x80070490u);
// Blacklist routes were asked for but there is no default route to send them through.
constexpr Code kNoDefaultRoute = static_cast<Code>(0x800704CFu);
// The named tunnel is not the caller's (or the kernel refused the change for lack of privilege).
constexpr Code kAccessDenied = static_cast<Code>(0x80070005u);
// A route asked for conflicts with one in the table: same destination and metric, another
// device, gateway or type (ours for another caller, or someone else's).
constexpr Code kConflict = static_cast<Code>(0x800700B7u);
// Over the caller's quota (connections, routes or processes holding routes) or the overall cap.
constexpr Code kQuotaExceeded = static_cast<Code>(0x80070718u);
// CheckRoute: some of the caller's routes are not in the table (the message says how many).
constexpr Code kRoutesMissing = static_cast<Code>(0x80070490u);
// The kernel refused the change for another reason (the log names it).
constexpr Code kFailed = static_cast<Code>(0x80004005u);

} // namespace routed
