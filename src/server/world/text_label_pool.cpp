#include "server/world/text_label_pool.h"

TextLabelPool::TextLabelPool(GameServer& game) : game_(game) {}

TextLabelPool::~TextLabelPool() = default;
