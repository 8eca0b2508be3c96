/*
 * Simulates one device behind two driver libraries, an FTDI-style set of FT_ functions and a
 * vendor set of LV_ functions, with every reply, fault and listing taken from a fuzz script. The C
 * entry points reach the single live ScriptedDevice through a global that the constructor sets and
 * the destructor clears, so only one may exist at a time. Writes collect in an inbox, where
 * TakeRequest checks and takes whole requests and queues them as unanswered. Each read cycle
 * (BeginRead) pairs the oldest unanswered request with script records that send honest, altered,
 * split, late or no replies, or set faults. Replies wait in an outbox until their release read,
 * then move into a byte queue that the status poll and Read drain, recording what each read
 * delivered.
 */
#include "fuzz/ScriptedDevice.h"

#include "fuzz/FuzzCheck.h"
#include "fuzz/FuzzClock.h"

#include "devices/Channel.h"
#include "devices/Checksum.h"
#include "devices/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {
// The device the entry points serve; one at a time.
ScriptedDevice* gDevice = nullptr;

constexpr FT_STATUS kFtIoError = 4;
// How long a read that finds nothing lasts, on the fuzz binaries' clock.
constexpr uint32_t kSilentReadMs = 100;
char gModuleTag;  // its address stands for the loaded library

// Every entry point goes through here, so a driver call made while no ScriptedDevice exists fails
// the fuzz check instead of dereferencing null.
ScriptedDevice& Device()
{
    GX_FUZZ_CHECK(gDevice != nullptr);
    return *gDevice;
}

// The view borrows the vector's storage, so it is valid only while the vector is unchanged, and it
// has no terminator.
std::string_view AsText(const std::vector<uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// TakeRequest fails the run on any command outside this list.
bool KnownCommand(uint16_t command)
{
    switch (command) {
        case CMD_ERASE_SECTOR_V1:
        case CMD_WRITE_PART_V1:
        case CMD_READ_FIRMWARE_VERSION:
        case CMD_READ_BOOT_VERSION:
        case CMD_ERASE_SECTOR_V2:
        case CMD_WRITE_PART_V2:
        case CMD_READ_PROCESSOR_ID:
        case CMD_FINISH:
        case CMD_ABORT:
        case CMD_START_APPLICATION:
            return true;
        default:
            return false;
    }
}

bool IsWritePart(uint16_t command)
{
    return command == CMD_WRITE_PART_V1 || command == CMD_WRITE_PART_V2;
}

// Only these commands may carry a sector and address other than NO_SECTOR and zero, and only these
// get a scripted status from HonestReply.
bool IsSectorCommand(uint16_t command)
{
    return IsWritePart(command) || command == CMD_ERASE_SECTOR_V1 || command == CMD_ERASE_SECTOR_V2;
}
}  // namespace

// ---- The entry points of both libraries: C functions, as a loaded library has them.
extern "C" {
// Close also ends any poll cycle, so a later call with the same handle fails CheckHandle.
static FT_STATUS StandInFtClose(FT_HANDLE handle)
{
    Device().Close(handle);
    return FT_OK;
}
static FT_STATUS StandInFtResetDevice(FT_HANDLE handle)
{
    Device().CheckHandle(handle);
    return FT_OK;
}
// Read and Write are shared with the vendor entry points; whether they fail comes from the script
// records consumed for the current read.
static FT_STATUS StandInFtRead(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* read)
{
    Device().CheckHandle(handle);
    return Device().Read(buffer, size, *read) ? FT_OK : kFtIoError;
}
static FT_STATUS StandInFtWrite(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* written)
{
    Device().CheckHandle(handle);
    return Device().Write(buffer, size, *written) ? FT_OK : kFtIoError;
}
static FT_STATUS StandInFtSetTimeouts(FT_HANDLE handle, uint32_t, uint32_t)
{
    Device().CheckHandle(handle);
    return FT_OK;
}
// The poll may itself start a read cycle inside QueuedForPoll, so merely polling can consume
// script records; tx and events are always zero.
static FT_STATUS StandInFtGetStatus(FT_HANDLE handle, uint32_t* rx, uint32_t* tx, uint32_t* events)
{
    Device().CheckHandle(handle);
    *rx = Device().QueuedForPoll();
    *tx = 0;
    *events = 0;
    return FT_OK;
}
static FT_STATUS StandInFtCreateDeviceInfoList(uint32_t* count)
{
    return Device().FtdiList(count) ? FT_OK : kFtIoError;
}
static FT_STATUS StandInFtGetDeviceInfoList(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count)
{
    return Device().FtdiListNodes(nodes, count) ? FT_OK : kFtIoError;
}
// The serial arrives as void* to match the driver's signature; opening by any other means fails
// the check.
static FT_STATUS StandInFtOpenEx(void* serial, uint32_t flags, FT_HANDLE* handle)
{
    GX_FUZZ_CHECK(flags == FT_OPEN_BY_SERIAL_NUMBER);
    return Device().Open(static_cast<const char*>(serial), handle) ? FT_OK : kFtIoError;
}
// Present in the table only when the constructor's latencyTimer is true; the loader must ask for
// exactly kFtdiLatencyTimerMs.
static FT_STATUS StandInFtSetLatencyTimer(FT_HANDLE handle, uint8_t ms)
{
    Device().CheckHandle(handle);
    GX_FUZZ_CHECK(ms == kFtdiLatencyTimerMs);
    return FT_OK;
}

// The vendor listing is a two-call protocol (count first, then records) that VendorList checks.
static int32_t StandInLvGetListDevices(uint16_t selector, void* records, uint32_t* count)
{
    GX_FUZZ_CHECK(selector == LV_ALL_DEVICES);
    return Device().VendorList(records, count) ? 0 : -1;
}
// The open must name the device code the test set on the device.
static int32_t StandInLvOpenDevice(uint16_t deviceCode, const char* serial, void** handle)
{
    GX_FUZZ_CHECK(deviceCode == Device().DeviceCode);
    return Device().Open(serial, handle) ? 0 : -1;
}
// The vendor call takes a pointer to the handle, so the caller's copy is cleared after closing.
static int32_t StandInLvCloseDevice(void** handle)
{
    Device().Close(*handle);
    *handle = nullptr;
    return 0;
}
static int32_t StandInLvReadNotTimeOut(void* handle, void* buffer, uint32_t capacity,
                                       uint32_t* count)
{
    Device().CheckHandle(handle);
    return Device().Read(buffer, capacity, *count) ? 0 : -1;
}
static int32_t StandInLvWrite(void* handle, const void* data, uint32_t size, uint32_t* written)
{
    Device().CheckHandle(handle);
    return Device().Write(data, size, *written) ? 0 : -1;
}
static int32_t StandInLvPurge(void*)
{
    FuzzCheckFailed("LV_Purge is never called", __FILE__, __LINE__);
}
// The loader must set exactly the two vendor timeouts.
static int32_t StandInLvSetTimeouts(void* handle, uint32_t first, uint32_t second)
{
    Device().CheckHandle(handle);
    GX_FUZZ_CHECK(first == kVendorFirstTimeout && second == kVendorSecondTimeout);
    return 0;
}
}

// Both function tables share gModuleTag's address as the library identity. With latencyTimer false
// the FTDI table has no latency-timer function, so the loader sees a library without it.
// Registering in gDevice makes a second live instance fail the check.
ScriptedDevice::ScriptedDevice(FuzzInput& script, bool checkRequests, bool latencyTimer)
    : script_(script),
      checkRequests_(checkRequests),
      ftdi_{&gModuleTag,
            StandInFtClose,
            StandInFtResetDevice,
            StandInFtRead,
            StandInFtWrite,
            StandInFtSetTimeouts,
            StandInFtGetStatus,
            StandInFtCreateDeviceInfoList,
            StandInFtGetDeviceInfoList,
            StandInFtOpenEx,
            latencyTimer ? StandInFtSetLatencyTimer : nullptr},
      vendor_{&gModuleTag,          StandInLvGetListDevices, StandInLvOpenDevice,
              StandInLvCloseDevice, StandInLvReadNotTimeOut, StandInLvWrite,
              StandInLvPurge,       StandInLvSetTimeouts},
      ftdiDriver_(ftdi_),
      vendorDriver_(vendor_)
{
    GX_FUZZ_CHECK(gDevice == nullptr);
    gDevice = this;
}

// Clearing the global makes any later entry-point call fail Device()'s check.
ScriptedDevice::~ScriptedDevice()
{
    gDevice = nullptr;
}

// A handle is valid only while open and only if it is the address of handleTag_.
void ScriptedDevice::CheckHandle(const void* handle) const
{
    GX_FUZZ_CHECK(open_ && handle == &handleTag_);
}

// FailOpen scripts the outcome: Refused reports failure, while NoHandle reports success with a
// null handle and leaves the device closed, so Opens counts only real opens.
bool ScriptedDevice::Open(const char* serial, void** handle)
{
    GX_FUZZ_CHECK(!open_);  // a second open would lose the first handle
    // The serial text must end within the 16 bytes a driver takes.
    GX_FUZZ_CHECK(serial != nullptr && std::memchr(serial, 0, 16) != nullptr);
    GX_FUZZ_CHECK(Serial == serial);
    switch (FailOpen) {
        case OpenFault::Refused:
            return false;
        case OpenFault::NoHandle:
            *handle = nullptr;
            return true;
        case OpenFault::None:
            break;
    }
    open_ = true;
    ++Opens;
    *handle = &handleTag_;
    return true;
}

// Ending the poll cycle here makes the first poll after a reopen a free look again.
void ScriptedDevice::Close(const void* handle)
{
    CheckHandle(handle);
    open_ = false;
    cycleOpen_ = looked_ = false;
    ++Closes;
}

// Every call is logged in WriteCalls, faulted or not. While faultWrites_ is above zero, the write
// drops the inbox and counts a fault. It then either fails with nothing written, or, with
// shortWrites_, succeeds but reports size - 1.
bool ScriptedDevice::Write(const void* data, uint32_t size, uint32_t& written)
{
    GX_FUZZ_CHECK(size >= 1 && size <= kChannelPieceSize);
    cycleOpen_ = looked_ = false;  // an FTDI read cut short while polling ends here
    const auto* bytes = static_cast<const uint8_t*>(data);
    WriteCalls.emplace_back(bytes, bytes + size);
    if (faultWrites_ > 0) {
        --faultWrites_;
        ++Faults;
        inbox_.clear();  // the device drops a request that arrived garbled
        written = shortWrites_ ? size - 1 : 0;
        return shortWrites_;
    }
    written = size;
    inbox_.insert(inbox_.end(), bytes, bytes + size);
    // Without request checking the inbox just grows until BeginRead clears it.
    if (checkRequests_) TakeRequest();
    return true;
}

// A whole request leaves the inbox; a part of one stays until the rest comes. The loader sends
// nothing else, and each request in one go, so nothing may be left over or out of shape.
void ScriptedDevice::TakeRequest()
{
    if (inbox_.empty()) return;
    DeviceRequest request;
    if (inbox_[0] == 'F' || inbox_[0] == 'S') {
        const std::string_view text = AsText(inbox_);
        if (text == TEXT_READ_VERSION)
            request.Kind = RequestKind::ReadVersionText;
        else if (text == TEXT_START_BOOT_LOADER)
            request.Kind = RequestKind::StartBootText;
        else if (TEXT_READ_VERSION.starts_with(text) || TEXT_START_BOOT_LOADER.starts_with(text))
            return;
        else
            FuzzCheckFailed("the loader sends only its two texts", __FILE__, __LINE__);
    } else {
        // The first two bytes hold the little-endian total length, so nothing can be judged before
        // they arrive.
        if (inbox_.size() < 2) return;
        const uint16_t length = ReadLe16(inbox_.data());
        GX_FUZZ_CHECK(length == BOOT_HEADER_LENGTH || length == WRITE_PART_PACKET_LENGTH);
        if (inbox_.size() < length) return;
        // More bytes than the stated length would mean a second request in the same inbox, which
        // the loader never sends.
        GX_FUZZ_CHECK(inbox_.size() == length);
        request.Kind = RequestKind::Packet;
        request.Header = *ReadBootHeader(inbox_);
        GX_FUZZ_CHECK(request.Header.HeaderLength == BOOT_HEADER_LENGTH);
        GX_FUZZ_CHECK(KnownCommand(request.Header.Command));
        GX_FUZZ_CHECK((length == WRITE_PART_PACKET_LENGTH) == IsWritePart(request.Header.Command));
        // The checksum is computed with its own field (bytes 12 and 13) zeroed, the same way
        // HonestReply builds it.
        std::vector<uint8_t> zeroed = inbox_;
        zeroed[12] = zeroed[13] = 0;
        GX_FUZZ_CHECK(PacketChecksum(zeroed.data(), length) == request.Header.Checksum);
        if (!IsSectorCommand(request.Header.Command))
            GX_FUZZ_CHECK(request.Header.Sector == NO_SECTOR && request.Header.Address == 0);
    }
    request.Bytes = std::move(inbox_);
    // Clearing the moved-from vector leaves the inbox in a known empty state for the next request.
    inbox_.clear();
    // One clock orders both requests and reads; the sequence is the key that Replies and RequestAt
    // use.
    request.Sequence = ++clock_;
    request.AfterStop = StopRaised;
    Requests.push_back(request);
    unanswered_.push_back(std::move(request));
}

// Linear search over all requests; returns null when no request has that sequence.
const DeviceRequest* ScriptedDevice::RequestAt(uint32_t sequence) const
{
    for (const DeviceRequest& request : Requests)
        if (request.Sequence == sequence) return &request;
    return nullptr;
}

// The reply is logged in Replies and queued with the read number at which it becomes visible. With
// a split inside the bytes, the two pieces release one read apart. For example, with readCount_ 3,
// readsLater 0 and a 14-byte reply split at 5: 5 bytes come out at read 3, and 9 at read 4. A
// split at or past the end keeps the reply whole.
void ScriptedDevice::Send(const DeviceRequest& request, std::vector<uint8_t> bytes, size_t split,
                          uint32_t readsLater)
{
    // An empty reply records nothing, so the read stays silent.
    if (bytes.empty()) return;
    const size_t reply = Replies.size();
    Replies.push_back({request.Sequence, bytes});
    if (split < bytes.size()) {
        outbox_.push_back({reply, std::vector<uint8_t>(bytes.begin(), bytes.begin() + split),
                           readCount_ + readsLater});
        outbox_.push_back({reply, std::vector<uint8_t>(bytes.begin() + split, bytes.end()),
                           readCount_ + readsLater + 1});
    } else {
        outbox_.push_back({reply, std::move(bytes), readCount_ + readsLater});
    }
}

// Stops at the first piece not yet due, so later pieces never overtake it. queueReply_ stays
// parallel to queue_, with one reply index per byte.
void ScriptedDevice::ReleaseDue()
{
    while (!outbox_.empty() && outbox_.front().ReleaseRead <= readCount_) {
        const Outgoing& piece = outbox_.front();
        queue_.insert(queue_.end(), piece.Bytes.begin(), piece.Bytes.end());
        queueReply_.insert(queueReply_.end(), piece.Bytes.size(), piece.Reply);
        outbox_.pop_front();
    }
}

// For the version text, the argument is a count of scripted bytes. For the start text, the low bit
// picks the error answer and the remaining bits count extra scripted bytes; argument 7 gives
// REPLY_START_ERROR followed by 3 scripted bytes.
std::vector<uint8_t> ScriptedDevice::HonestReply(const DeviceRequest& request, uint8_t argument)
{
    switch (request.Kind) {
        case RequestKind::None:
            // A read that answers no request gets an empty reply, which Send drops.
            return {};
        case RequestKind::ReadVersionText:
            return script_.Bytes(argument);
        case RequestKind::StartBootText: {
            const std::string_view answer = argument & 1 ? REPLY_START_ERROR : REPLY_STARTED;
            std::vector<uint8_t> reply(answer.begin(), answer.end());
            const std::vector<uint8_t> more = script_.Bytes(argument >> 1);
            reply.insert(reply.end(), more.begin(), more.end());
            return reply;
        }
        case RequestKind::Packet:
            break;
    }
    const uint16_t command = request.Header.Command;
    std::vector<uint8_t> payload;
    uint16_t status = STATUS_ACCEPTED;
    if (command == CMD_READ_FIRMWARE_VERSION || command == CMD_READ_BOOT_VERSION) {
        payload = script_.Bytes(argument);
    } else if (command == CMD_READ_PROCESSOR_ID) {
        // A small argument picks a known processor id from the table; any larger one takes 4 bytes
        // from the script.
        const uint32_t id = argument < std::size(kScriptedProcessors)
                                ? kScriptedProcessors[argument]
                                : script_.Le32();
        payload.resize(4);
        WriteLe32(payload.data(), id);
    } else if (IsSectorCommand(command)) {
        constexpr uint16_t kStatuses[] = {STATUS_ACCEPTED, STATUS_ACCEPTED, STATUS_SECTOR_PROTECTED,
                                          STATUS_DEVICE_LOCKED};
        // Arguments with low bits 0 or 1 are accepted, 2 protected and 3 locked.
        status = kStatuses[argument & 3];
    }
    // The reply echoes the request's sector and address; the payload follows the header, and the
    // checksum goes at offset 12.
    std::vector<uint8_t> reply(BOOT_HEADER_LENGTH + payload.size());
    WriteLe16(&reply[0], static_cast<uint16_t>(reply.size()));
    WriteLe16(&reply[2], BOOT_HEADER_LENGTH);
    WriteLe16(&reply[4], status);
    WriteLe16(&reply[6], request.Header.Sector);
    WriteLe32(&reply[8], request.Header.Address);
    std::copy(payload.begin(), payload.end(), reply.begin() + BOOT_HEADER_LENGTH);
    // Bytes 12 and 13 are still zero from construction when the checksum is taken, matching the
    // check TakeRequest makes.
    WriteLe16(&reply[12], PacketChecksum(reply.data(), static_cast<uint16_t>(reply.size())));
    return reply;
}

// In each record byte, the top three bits choose the kind and the low five are the argument;
// record 0x23 is an honest reply with argument 3. The stop, quirk and write-fault kinds keep the
// loop going, while the others end it. An exhausted script leaves the read silent.
void ScriptedDevice::ConsumeRecords()
{
    // This is the read BeginRead has just pushed.
    const DeviceRequest& request = Reads.back().Answering;
    while (!script_.Empty()) {
        const uint8_t record = script_.Byte();
        const uint8_t argument = record & 31;
        switch (record >> 5) {
            case 0:  // raw
                // The length byte comes first, then that many bytes.
                Send(request, script_.Bytes(script_.Byte()));
                return;
            case 1:  // honest
                Send(request, HonestReply(request, argument));
                return;
            // An argument below 16 XORs the reply byte at that index with a scripted byte; an
            // index past the end sends the reply unchanged. From 16 up, the reply is split:
            // argument 20 sends 4 bytes now and the rest on the next read.
            case 2: {  // bent
                std::vector<uint8_t> reply = HonestReply(request, 0);
                if (argument < 16) {
                    if (argument < reply.size()) reply[argument] ^= script_.Byte();
                    Send(request, std::move(reply));
                } else {
                    Send(request, std::move(reply), argument - 16u);
                }
                return;
            }
            case 3:  // silent, or late
                // Argument 0 sends nothing; any other sends the whole honest reply one read later.
                if (argument > 0) Send(request, HonestReply(request, 0), SIZE_MAX, 1);
                return;
            case 4:  // stop
                // StopSequence keeps the clock value of the first stop only.
                if (!StopRaised) StopSequence = clock_;
                StopRaised = true;
                if (OnStop) OnStop();
                break;
            case 5:  // quirks
                // For example, argument 13 gives 5 late polls and over-reporting, but no inflated
                // queue count.
                latePolls_ = argument & 7;
                overReport_ = (argument & 8) != 0;
                queueLies_ = (argument & 16) != 0;
                break;
            case 6:  // read error
                readFails_ = true;
                return;
            default:  // write faults
                // The next 1 to 4 writes fail.
                faultWrites_ = 1 + (argument & 3);
                shortWrites_ = (argument & 4) != 0;
                break;
        }
    }
}

// The quirks reset here, so only records read for this cycle apply. readCount_ goes up before
// ReleaseDue, so pieces scheduled for one read later come out now. Without request checking, the
// inbox is dropped and the read answers no request.
void ScriptedDevice::BeginRead()
{
    cycleOpen_ = true;
    latePolls_ = 0;
    overReport_ = queueLies_ = readFails_ = false;
    ++readCount_;
    DeviceRead read;
    if (checkRequests_) {
        // One request at a time, oldest first, as a device works through what it received.
        if (!unanswered_.empty()) {
            read.Answering = std::move(unanswered_.front());
            unanswered_.pop_front();
        }
    } else {
        inbox_.clear();
    }
    read.Sequence = ++clock_;
    Reads.push_back(std::move(read));
    ReleaseDue();  // what was due before this reply
    ConsumeRecords();
    // Releases what this cycle's records scheduled for the current read.
    ReleaseDue();
}

// After a read, the first poll reports the queue without starting a cycle; the second starts one.
// Late polls then report zero, and queueLies_ inflates the count by 100.
uint32_t ScriptedDevice::QueuedForPoll()
{
    if (!cycleOpen_) {
        // The first look at the line takes no time: the device gets to answer only once the
        // loader waits, that is, looks again.
        if (!looked_) {
            looked_ = true;
            return static_cast<uint32_t>(queue_.size());
        }
        BeginRead();
    }
    if (latePolls_ > 0) {
        --latePolls_;
        return 0;
    }
    if (queue_.empty()) return 1;  // a silent read: the read finds nothing at once
    return static_cast<uint32_t>(queue_.size()) + (queueLies_ ? 100 : 0);
}

bool ScriptedDevice::Read(void* buffer, uint32_t capacity, uint32_t& count)
{
    // A read after exactly one poll takes what that poll saw, without a cycle and without
    // consuming records. A read with no poll at all, or one during an open cycle, counts as
    // waited.
    const bool waited = cycleOpen_ || !looked_;
    if (!waited) {
        // Taking what one look found, without waiting: the device does nothing meanwhile.
        DeviceRead read;
        read.Sequence = ++clock_;
        read.Waited = false;
        Reads.push_back(std::move(read));
    } else if (!cycleOpen_) {
        BeginRead();
    }
    cycleOpen_ = looked_ = false;
    ++ReadCalls;
    LastDelivered = 0;
    count = 0;
    // What a record set for this read ends with it.
    const bool fails = readFails_;
    const bool overReport = overReport_;
    readFails_ = overReport_ = false;
    // On a scripted failure, nothing is delivered and the queue keeps its bytes for the next read.
    if (fails) return false;
    // A read that waited and found nothing took its time.
    if (waited && queue_.empty()) AdvanceFuzzClock(kSilentReadMs);
    const uint32_t n = std::min(static_cast<uint32_t>(queue_.size()), capacity);
    if (n > 0) std::memcpy(buffer, queue_.data(), n);
    DeviceRead& read = Reads.back();
    read.Delivered.assign(queue_.begin(), queue_.begin() + n);
    // A reply is delivered whole when all its bytes came in this one read.
    for (uint32_t i = 0; i < n;) {
        const size_t reply = queueReply_[i];
        uint32_t run = 0;
        while (i + run < n && queueReply_[i + run] == reply) ++run;
        if (run == Replies[reply].Bytes.size()) read.WholeReplies.push_back(reply);
        read.DeliveredAnswers.insert(read.DeliveredAnswers.end(), run, Replies[reply].Answers);
        i += run;
    }
    queue_.erase(queue_.begin(), queue_.begin() + n);
    queueReply_.erase(queueReply_.begin(), queueReply_.begin() + n);
    LastDelivered = n;
    // A driver that claims more than it was asked for has still written only the buffer.
    count = overReport && n == capacity && n > 0 ? n + 3 : n;
    return true;
}

// For size 16, a length byte of 20 gives 16 bytes with no terminator; a length byte of 3 gives 3
// bytes followed by 13 zeros.
std::string ScriptedDevice::FieldText(size_t size)
{
    // The length byte may exceed the field: then the field is full, with no terminator.
    const std::vector<uint8_t> bytes = script_.Bytes(std::min<size_t>(script_.Byte(), size));
    std::string field(size, '\0');
    std::copy(bytes.begin(), bytes.end(), field.begin());
    return field;
}

bool ScriptedDevice::FtdiList(uint32_t* count)
{
    ++ListCalls;
    const uint8_t record = script_.Byte();
    // Bit 7 marks failure, and bit 6 means a 32-bit count from the script; otherwise the count is
    // the low six bits. Record 0x85 gives a count of 5 and a failed call.
    ListCount = record & 0x40 ? script_.Le32() : record & 0x3F;
    *count = ListCount;
    ListFailed = (record & 0x80) != 0;
    return !ListFailed;
}

bool ScriptedDevice::FtdiListNodes(FT_DEVICE_LIST_INFO_NODE* nodes, uint32_t* count)
{
    ++ListCalls;
    GX_FUZZ_CHECK(nodes != nullptr && *count == ListCount);
    const uint8_t record = script_.Byte();
    // A device plugged in or removed since the first call: the driver's own count now differs,
    // and it fills no more nodes than the first count asked for.
    ListClaim =
        record & 0x40 ? ListCount + (record & 0x3F) : std::min<uint32_t>(ListCount, record & 0x3F);
    const uint32_t filled = std::min(ListClaim, ListCount);
    for (uint32_t i = 0; i < filled; ++i) {
        ListedDevice device;
        device.SerialField = FieldText(sizeof nodes[i].SerialNumber);
        const uint8_t kind = script_.Byte();
        // The low bit of kind picks the fixed name padded with zeros; otherwise the description is
        // a scripted field.
        device.DescriptionField = std::string(sizeof nodes[i].Description, '\0');
        if (kind & 1)
            std::memcpy(device.DescriptionField.data(), "Geotrovix", 9);
        else
            device.DescriptionField = FieldText(sizeof nodes[i].Description);
        FT_DEVICE_LIST_INFO_NODE node{};
        std::memcpy(node.SerialNumber, device.SerialField.data(), sizeof node.SerialNumber);
        std::memcpy(node.Description, device.DescriptionField.data(), sizeof node.Description);
        nodes[i] = node;
        Listed.push_back(std::move(device));
    }
    *count = ListClaim;
    ListFailed = (record & 0x80) != 0;
    return !ListFailed;
}

// ListCalls counts calls to all three listing functions, so the checks below hold only when the
// vendor listing is the first listing made on this device. The count call must carry
// LV_LIST_PRESET.
bool ScriptedDevice::VendorList(void* records, uint32_t* count)
{
    ++ListCalls;
    const uint8_t record = script_.Byte();
    ListFailed = (record & 0x80) != 0;
    if (!records) {
        GX_FUZZ_CHECK(ListCalls == 1 && *count == LV_LIST_PRESET);
        ListCount = record & 0x40 ? script_.Le32() : record & 0x3F;
        *count = ListCount;
        return !ListFailed;
    }
    GX_FUZZ_CHECK(ListCalls == 2 && *count == ListCount);
    ListClaim =
        record & 0x40 ? ListCount + (record & 0x3F) : std::min<uint32_t>(ListCount, record & 0x3F);
    const uint32_t filled = std::min(ListClaim, ListCount);
    auto* out = static_cast<VendorDeviceRecord*>(records);
    for (uint32_t i = 0; i < filled; ++i) {
        ListedDevice device;
        device.SerialField = FieldText(sizeof out[i].SerialNumber);
        // Each record's device code comes from the script, so the listing may name codes other
        // than DeviceCode.
        device.DeviceCode = script_.Le16();
        VendorDeviceRecord entry{};
        WriteLe16(entry.DeviceCode, device.DeviceCode);
        std::memcpy(entry.SerialNumber, device.SerialField.data(), sizeof entry.SerialNumber);
        out[i] = entry;
        Listed.push_back(std::move(device));
    }
    *count = ListClaim;
    return !ListFailed;
}
