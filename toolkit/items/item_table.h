#pragma once
// The item table: every live item by its handle (1, 2, 3 ... in creation order, never reused),
// and the radio groups, behind one lock.
#include <windows.h>

#include <string>
#include <vector>

class CBkWindow;
class CBkRadioBox;

// A handle for the item (0 for null); handles are never given twice.
int RegisterItem(CBkWindow* item);
void UnregisterItem(int handle);
// The live item of the handle, or null.
CBkWindow* LookupItemByHandle(int handle);

// RadioGroupRegistry: the radio items of each group name, guarded by the item table's lock.
void AddRadioToGroup(const std::string& group, CBkRadioBox* radio);
void RemoveRadioFromGroups(CBkRadioBox* radio);
// The members of the group (created empty when unknown), copied under the lock.
std::vector<CBkRadioBox*> RadioGroupMembers(const std::string& group);
