#include "net/peer/rpc_table.h"

#include "base/clock.h"
#include "net/wire/message_ids.h"

void WriteRpcMessage(net::BitStream& message, uint8_t id, const char* data, uint32_t bitLength,
                     bool addTimePrefix) {
  if (addTimePrefix) {
    message.Write(uint8_t{ID_TIME_PREFIX});
    message.Write(GetClockMs());
  }
  message.Write(uint8_t{ID_RPC_CALL});
  message.Write(id);
  message.WriteCompressed(bitLength);
  if (bitLength == 0) {
    // Clients expect an empty call to carry a second 0 in place of its payload.
    message.WriteCompressed(uint32_t{0});
  } else {
    message.PutBits(data, static_cast<int>(bitLength), /*rightAligned=*/false);
  }
}
