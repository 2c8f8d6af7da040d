#pragma once
// The quote stream's tick: 45 bytes, packed, little-endian.
#include <cstdint>
#include <cstring>

#pragma pack(push, 1)
struct TTickRecord
{
    char Symbol[8];     // ASCII, zero-padded
    double Bid;
    double Ask;
    double High;
    double Low;
    int32_t Time;       // seconds since 1970-01-01 by the client's clock at arrival
    int8_t Direction;   // 1 rose, 0 unchanged, -1 fell
};
#pragma pack(pop)
static_assert(sizeof(TTickRecord) == 45, "tick record must stay 45 bytes on the wire");
