// The game RPCs in which a joined client reports what its player does: chat, commands, class and
// spawn requests, deaths, vehicles entered, damaged and modified, damage given and taken, and the
// interface and object events (map and player clicks, menus, dialogs, pickups, object edits, text
// draw clicks, client checks, the camera target, the scoreboard and the network statistics). The
// join RPCs are registered beside them. Main thread only: the handlers run inside the packet pump.
#pragma once

class NetServerInterface;

// Registers every handler with the network server, replacing any handler of the same id.
void RegisterActionRpcs(NetServerInterface& net);
// Removes them all but the actor damage report, which stays registered: its handler finds no game
// once the game is gone and does nothing.
void UnregisterActionRpcs(NetServerInterface& net);
