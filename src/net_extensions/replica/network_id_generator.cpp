#include "net_extensions/replica/network_id_generator.h"

#include <cassert>

namespace {

// Constant initialisation sets all three before any code runs, so objects made by other static
// initialisers find them ready; the registry frees what is left at exit.
constinit uint16_t nextLocalId = 0;
constinit PlayerID externalPlayerId = UNASSIGNED_PLAYER_ID;
constinit NetworkIDGenerator::Registry idTree;

constexpr uint32_t kLocalIdCount = 0x10000;

NetworkIDNode* FindNode(NetworkObjectId id) { return idTree.Lookup({id, nullptr}); }

}  // namespace

NetworkIDGenerator::~NetworkIDGenerator() { Unregister(); }

NetworkObjectId NetworkIDGenerator::GetNetworkObjectId() {
  if (generateOnFirstGet_ && IsNetworkIDAuthority() && GenerateID()) generateOnFirstGet_ = false;
  return networkObjectId_;
}

void NetworkIDGenerator::SetNetworkObjectId(NetworkObjectId id) {
  generateOnFirstGet_ = false;
  if (id == UNASSIGNED_OBJECT_ID || id == networkObjectId_) return;
  // The object that held the id keeps it in its field, but is no longer found by it.
  if (const NetworkIDNode* const taken = FindNode(id)) idTree.Erase(*taken);
  Unregister();
  networkObjectId_ = id;
  idTree.Insert({id, this});
}

bool NetworkIDGenerator::GenerateID() {
  assert(IsNetworkIDAuthority());
  const bool includesPlayerId = NetworkObjectId::IncludesPlayerId();
  assert(!includesPlayerId || externalPlayerId != UNASSIGNED_PLAYER_ID);
  NetworkObjectId id = networkObjectId_;
  if (includesPlayerId) id.playerId = externalPlayerId;
  for (uint32_t tries = 0; tries < kLocalIdCount; ++tries) {
    id.localId = nextLocalId++;
    // Without the address, local id 65535 is the unassigned id itself.
    if (id == UNASSIGNED_OBJECT_ID || FindNode(id)) continue;
    Unregister();
    networkObjectId_ = id;
    idTree.Insert({id, this});
    return true;
  }
  return false;
}

void NetworkIDGenerator::Unregister() {
  if (networkObjectId_ == UNASSIGNED_OBJECT_ID) return;
  const NetworkIDNode* const node = FindNode(networkObjectId_);
  if (node && node->object == this) idTree.Erase(*node);
}

void NetworkIDGenerator::SetExternalPlayerID(PlayerID playerId) {
  assert(playerId != UNASSIGNED_PLAYER_ID);
  externalPlayerId = playerId;
}

PlayerID NetworkIDGenerator::GetExternalPlayerID() { return externalPlayerId; }

uint16_t NetworkIDGenerator::GetNextLocalId() { return nextLocalId; }

void NetworkIDGenerator::SetNextLocalId(uint16_t localId) { nextLocalId = localId; }

NetworkIDGenerator* NetworkIDGenerator::FindObject(NetworkObjectId id) {
  if (id == UNASSIGNED_OBJECT_ID) return nullptr;
  const NetworkIDNode* const node = FindNode(id);
  return node ? node->object : nullptr;
}

void* NetworkIDGenerator::FindOwnerObject(NetworkObjectId id) {
  NetworkIDGenerator* const object = FindObject(id);
  if (!object) return nullptr;
  void* const owner = object->GetOwner();
  return owner ? owner : object;
}

const NetworkIDGenerator::Registry& NetworkIDGenerator::GetRegistry() { return idTree; }
