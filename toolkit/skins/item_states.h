/*
 * Each state is one bit, so states combine: hovered and pushed is 3.
 */
#pragma once
// Item state bits.
constexpr int ITEM_STATE_HOVER = 1;
constexpr int ITEM_STATE_PUSHED = 2;
constexpr int ITEM_STATE_CHECKED = 4;
constexpr int ITEM_STATE_HIDDEN = 8;
constexpr int ITEM_STATE_DISABLED = 16;
