#include "server/scripting/script_game.h"

namespace {

ScriptGame* g_currentGame = nullptr;

}  // namespace

ScriptGame* CurrentScriptGame() { return g_currentGame; }
void SetCurrentScriptGame(ScriptGame* game) { g_currentGame = game; }
