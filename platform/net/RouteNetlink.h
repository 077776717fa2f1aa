#pragma once
// The request every query of the routing netlink starts with.

#include <cstddef>
#include <cstdint>

// A routing netlink socket that has been sent one request: Type and Flags
// in its header, Body after it. -1 when it cannot be opened or sent.
int SendRouteRequest(std::uint16_t Type, std::uint16_t Flags, const void* Body, std::size_t BodySize);
