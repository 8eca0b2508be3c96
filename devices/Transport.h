#pragma once
// What the device protocol needs of a line to a device: one write, one read bounded by a
// time-out, and a look at what is queued already. The device channel (devices/Channel.h) is one;
// a test or a fuzz target may give its own, so an exchange never needs a device record.

#include <cstdint>
#include <functional>

// Asked during a wait: true ends it at once with nothing read (a session asked to stop, a window
// that closes).
using ChannelStop = std::function<bool()>;

inline constexpr uint32_t kChannelPieceSize = 64;  // largest piece one write is given

class TTransport {
public:
    // One write; true when the line took it. written is set only when the line was asked.
    virtual bool Write(const void* data, uint32_t size, uint32_t& written) = 0;
    // One read of at most capacity bytes; the count placed in buffer, 0 when nothing came.
    virtual uint32_t Read(void* buffer, uint32_t capacity, uint32_t timeoutMs,
                          const ChannelStop& stop) = 0;
    // Throws away what came and nobody read yet, without waiting for more; returns how many.
    virtual uint32_t DiscardQueued() = 0;

protected:
    ~TTransport() = default;
};

// The whole buffer in pieces of at most 64 bytes, 1 ms apart (none after the last); true only
// when every piece went out whole. Stops at the first piece that does not. 0 bytes: true at once.
bool ChannelSend(TTransport& line, const void* data, uint32_t size);

// One write, for what sends a buffer itself.
inline bool ChannelWrite(TTransport& line, const void* data, uint32_t size, uint32_t& written)
{
    return line.Write(data, size, written);
}

inline uint32_t ChannelRead(TTransport& line, void* buffer, uint32_t capacity, uint32_t timeoutMs,
                            const ChannelStop& stop = {})
{
    return line.Read(buffer, capacity, timeoutMs, stop);
}

inline uint32_t ChannelDiscardQueued(TTransport& line)
{
    return line.DiscardQueued();
}
