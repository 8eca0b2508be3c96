/*
 * Sends a buffer as writes of at most 64 bytes with 1 ms pauses, failing at the first short or
 * refused write.
 */
#include "devices/Transport.h"

#include "platform/Ticks.h"

#include <algorithm>

bool ChannelSend(TTransport& line, const void* data, uint32_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint32_t position = 0;
    while (position < size) {
        const uint32_t piece = std::min(size - position, kChannelPieceSize);
        uint32_t written = 0;
        if (!line.Write(bytes + position, piece, written) || written != piece) return false;
        position += piece;
        // Example: 130 bytes go out as 64, 64 and 2, with two pauses.
        if (position < size) PauseMs(1);
    }
    return true;
}
