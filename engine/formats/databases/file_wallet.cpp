// Armory bitcoin wallets: recognised by their header alone.
#include "engine/formats/signature_index.h"
#include "engine/formats/format_descriptors.h"
#include "engine/formats/named_format.h"

namespace {

// Accepts a block that starts with these eight bytes, the closing zero included, and names the
// file "wallet".
const u8 wallet_signature[] = {0xBA, 0x57, 0x41, 0x4C, 0x4C, 0x45, 0x54, 0x00};  // .WALLET.

int header_test_wallet(const u8* block, u32 size, int, const file_recovery*, file_recovery* fresh) {
  return block_has(block, size, 0, wallet_signature, sizeof wallet_signature) ? accept_named(fresh, "wallet") : 0;
}

void register_wallet(format_tally* tally) {
  register_signature(0, wallet_signature, sizeof wallet_signature, header_test_wallet, tally);
}

}  // namespace

// The header test takes no length from the file, so this limit of 10 x 1024 x 1024 bytes bounds
// its growth.
const format_descriptor format_wallet = {"wallet", "Armory bitcoin wallet", 0, 10485760, 1, 1, register_wallet};
