/*
 * Turns calls on gang zones into RPC messages on the world channel. Create only stores a
 * rectangle; the other operations first check that the id is in use, then build a message with one
 * of the helpers and pass it to Send. Only Show reads the rectangle back, since hiding and
 * flashing name the zone by id alone.
 */
#include "server/world/gang_zone_pool.h"

#include "net/wire/message_writer.h"
#include "protocol/channels.h"
#include "server/world/text_draw.h"
#include "server/world/world_host.h"

namespace {

net::BitStream IdMessage(int id) {
  net::BitStream message;
  message.Write(static_cast<GangZoneIndex>(id));
  return message;
}

// The colour takes the same ReverseColourBytes step as in ShowMessage, so both messages carry
// colours in one byte order.
net::BitStream ColourMessage(int id, uint32_t colour) {
  net::BitStream message;
  WriteFields(message, static_cast<GangZoneIndex>(id), ReverseColourBytes(colour));
  return message;
}

net::BitStream ShowMessage(int id, const GangZone& zone, uint32_t colour) {
  net::BitStream message;
  WriteFields(message, static_cast<GangZoneIndex>(id), zone.minX, zone.minY, zone.maxX, zone.maxY,
              ReverseColourBytes(colour));
  return message;
}

}  // namespace

GangZonePool::GangZonePool(WorldHost& game) : game_(game) {}

GangZonePool::~GangZonePool() = default;

// `kEveryone` equals `kNoPlayer`, so that value broadcasts. The ForPlayer methods test the player
// id first, which keeps an out-of-range id from becoming a message to all.
void GangZonePool::Send(RpcId rpc, const net::BitStream& message, PlayerIndex audience) {
  if (audience == kEveryone) {
    game_.SendRpcToAll(rpc, message, kNoPlayer, kWorldChannel);
  } else {
    game_.SendRpcToPlayer(rpc, message, audience, kWorldChannel);
  }
}

GangZoneIndex GangZonePool::Create(float minX, float minY, float maxX, float maxY) {
  const int id = zones_.FreeId();
  // FreeId answers with the capacity when no id is left.
  if (id == kGangZoneCapacity) return kNoGangZone;
  zones_.Emplace(id, GangZone{minX, minY, maxX, maxY});
  return static_cast<GangZoneIndex>(id);
}

bool GangZonePool::Destroy(int id) {
  // Take both frees the id and tells whether it was in use. The message needs only the number, so
  // it can follow.
  if (!zones_.Take(id)) return false;
  Send(GangZoneHideRpc, IdMessage(id), kEveryone);
  return true;
}

bool GangZonePool::Show(int id, uint32_t colour, PlayerIndex audience) {
  const GangZone* zone = zones_.Get(id);
  if (!zone) return false;
  Send(GangZoneShowRpc, ShowMessage(id, *zone, colour), audience);
  return true;
}

bool GangZonePool::Hide(int id, PlayerIndex audience) {
  if (!zones_.Has(id)) return false;
  Send(GangZoneHideRpc, IdMessage(id), audience);
  return true;
}

bool GangZonePool::Flash(int id, uint32_t flashColour, PlayerIndex audience) {
  if (!zones_.Has(id)) return false;
  Send(GangZoneFlashRpc, ColourMessage(id, flashColour), audience);
  return true;
}

bool GangZonePool::StopFlash(int id, PlayerIndex audience) {
  if (!zones_.Has(id)) return false;
  Send(GangZoneStopFlashRpc, IdMessage(id), audience);
  return true;
}
