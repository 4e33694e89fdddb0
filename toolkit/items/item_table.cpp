/*
 * Keeps the process-wide map from handles to items, and the radio groups by name. The maps are
 * reached through a Locked object, which holds the critical section until the function returns.
 * The lock covers the lookup, not the later use of the pointer: the table does not own items, so
 * one must be unregistered before it is destroyed.
 */
#include "toolkit/items/item_table.h"

#include <algorithm>
#include <map>
#include <unordered_map>

namespace {

struct ItemTable {
  ItemTable() { ::InitializeCriticalSection(&lock); }
  CRITICAL_SECTION lock;
  std::unordered_map<int, CBkWindow*> items;
  std::map<std::string, std::vector<CBkRadioBox*>> radio_groups;
  int last_handle = 0;
};

ItemTable& Table() {
  static auto* table = new ItemTable;  // lives until the process ends
  return *table;
}

class Locked {
 public:
  Locked() : table_(Table()) { ::EnterCriticalSection(&table_.lock); }
  ~Locked() { ::LeaveCriticalSection(&table_.lock); }
  ItemTable* operator->() { return &table_; }

 private:
  ItemTable& table_;
};

}  // namespace

int RegisterItem(CBkWindow* item) {
  if (item == nullptr) return 0;
  Locked table;
  // Counting before use makes the first handle 1 and leaves 0 to mean no item.
  const int handle = ++table->last_handle;
  table->items[handle] = item;
  return handle;
}

void UnregisterItem(int handle) {
  Locked table;
  table->items.erase(handle);
}

CBkWindow* LookupItemByHandle(int handle) {
  Locked table;
  const auto found = table->items.find(handle);
  return found != table->items.end() ? found->second : nullptr;
}

void AddRadioToGroup(const std::string& group, CBkRadioBox* radio) {
  Locked table;
  table->radio_groups[group].push_back(radio);
}

void RemoveRadioFromGroups(CBkRadioBox* radio) {
  Locked table;
  for (auto& [name, members] : table->radio_groups) {
    members.erase(std::remove(members.begin(), members.end(), radio), members.end());
  }
}

std::vector<CBkRadioBox*> RadioGroupMembers(const std::string& group) {
  Locked table;
  // The copy is finished before the lock is released, so a caller can walk it while the groups
  // change.
  return table->radio_groups[group];
}
