/*
 * Builds a firmware block by checking the size before the buffer is allocated and then copying the
 * bytes in. ClearFirmwareBlocks frees the blocks one by one, in index order, before it empties the
 * list.
 */
#include "firmware/FirmwareBlock.h"

#include "core/Language.h"

#include <cstring>

FirmwareBlockSizeError::FirmwareBlockSizeError() : LoaderError(Msg(kMsgBlockTooBig)) {}

namespace {
// Checked before anything is allocated, so a refused block owns nothing.
uint32_t CheckedBlockSize(size_t size)
{
    if (size > MAX_FIRMWARE_BLOCK_SIZE) throw FirmwareBlockSizeError();
    return static_cast<uint32_t>(size);
}
}  // namespace

TFirmwareBlock::TFirmwareBlock(const uint8_t* source, size_t size, int32_t flashAddress)
    : FlashAddress(flashAddress),
      DataSize(CheckedBlockSize(size)),
      Data(std::make_unique_for_overwrite<uint8_t[]>(DataSize))
{
    // An empty block copies nothing, so source is not read at all.
    if (DataSize > 0) std::memcpy(Data.get(), source, DataSize);
}

void ClearFirmwareBlocks(TFirmwareBlockList& blocks)
{
    for (auto& block : blocks) block.reset();
    blocks.clear();
}
