// The base of every object that peers name by a network-wide object id. On the id authority an
// object draws a fresh id when it is first asked for one; other systems set the id they receive.
// A registry for the whole process finds the object of each assigned id. The registry and the
// class's settings are unguarded: every object with an id is made, named, found and destroyed on
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/wire/network_object_id.h"
#include "net/wire/player_id.h"
#include "net_extensions/replica/binary_search_tree.h"

class NetworkIDGenerator;

// An entry of the registry. Entries compare by their ids alone.
struct NetworkIDNode {
  NetworkObjectId networkObjectId;
  NetworkIDGenerator* object = nullptr;

  friend bool operator==(const NetworkIDNode& a, const NetworkIDNode& b) {
    return a.networkObjectId == b.networkObjectId;
  }
  friend auto operator<=>(const NetworkIDNode& a, const NetworkIDNode& b) {
    return a.networkObjectId <=> b.networkObjectId;
  }
};

class NetworkIDGenerator {
 public:
  using Registry = DataStructures::AVLBalancedBinarySearchTree<NetworkIDNode>;

  NetworkIDGenerator() = default;
  // A copy would carry an id that the registry does not give it.
  NetworkIDGenerator(const NetworkIDGenerator&) = delete;
  NetworkIDGenerator& operator=(const NetworkIDGenerator&) = delete;
  // Takes the object's entry out of the registry, unless another object has taken the id over.
  virtual ~NetworkIDGenerator();

  // On the authority, the first call draws the id. `UNASSIGNED_OBJECT_ID` until there is one.
  virtual NetworkObjectId GetNetworkObjectId();
  // Registers the object under `id`, taking the id from any object that held it. Setting
  // `UNASSIGNED_OBJECT_ID`, or the id it has, only stops the object from drawing one.
  virtual void SetNetworkObjectId(NetworkObjectId id);
  // An object that stands for this one in `FindOwnerObject`; null for none.
  virtual void SetOwner(void* owner) { owner_ = owner; }
  virtual void* GetOwner() const { return owner_; }
  // Whether this system draws the ids of such objects.
  virtual bool IsNetworkIDAuthority() const = 0;
  virtual bool RequiresOwner() const { return false; }

  // The address that drawn ids carry while ids include it. It must name a system.
  static void SetExternalPlayerID(PlayerID playerId);
  static PlayerID GetExternalPlayerID();
  static uint16_t GetNextLocalId();
  static void SetNextLocalId(uint16_t localId);

  // Null for `UNASSIGNED_OBJECT_ID` and for an id that nothing holds.
  static NetworkIDGenerator* FindObject(NetworkObjectId id);
  // The found object's owner when it has one, else the object.
  static void* FindOwnerObject(NetworkObjectId id);
  static const Registry& GetRegistry();

 protected:
  // Gives the object the first free id from the next local id on, which is never
  // `UNASSIGNED_OBJECT_ID`. False, with the object left as it was, when every id is taken.
  bool GenerateID();

 private:
  // Erases the entry of the object's id when it is this object's.
  void Unregister();

  NetworkObjectId networkObjectId_ = UNASSIGNED_OBJECT_ID;
  void* owner_ = nullptr;
  bool generateOnFirstGet_ = true;
};
