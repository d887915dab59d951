#include "server/world/player.h"

#include "server/world/player_label_pool.h"
#include "server/world/player_text_draw_pool.h"

Player::Player(GameServer& game) : game_(game) { Clear(); }

Player::~Player() { StopRecording(); }

void Player::StopRecording() {
  recordingFile_.reset();
  recordingType = RecordingType::None;
}

void Player::Clear() {
  textDraws_ = std::make_unique<PlayerTextDrawPool>(game_);
  labels_ = std::make_unique<PlayerLabelPool>(game_);
  variables_ = std::make_unique<PlayerVarStore>();
}
